#include "TodoSync.h"

#include "TodoStore.h"
#include "account/ServiceClient.h"
#include "core/Clock.h"
#include "core/Json.h"

#include <QJsonArray>
#include <QLoggingCategory>
#include <QSet>
#include <QUrl>

namespace mireva {

namespace {
Q_LOGGING_CATEGORY(lcSync, "mireva.sync")

using Method = ServiceCall::Method;
} // namespace

TodoSync::TodoSync(TodoStore* store, ServiceClient* client, AuthStore* auth, Clock* clock, QObject* parent)
    : StoreSync(parent)
    , m_store(store)
    , m_client(client)
    , m_clock(clock)
    , m_wasSyncing(store->isSyncing()) {
    store->setSyncHook([this] { syncTodos(); });
    store->setFetchHook([this] { fetchTodos(); });
    store->setReceivedToggleHook([this](const QString& id) { toggleReceived(id); });
    connect(auth, &AuthStore::signedIn, this, [this] { fetchTodos(); });
    connect(auth, &AuthStore::signedOut, this, &TodoSync::onSignedOut);
    connect(store, &TodoStore::changed, this, [this] {
        if (m_store && m_store->isSyncing() != m_wasSyncing) {
            m_wasSyncing = m_store->isSyncing();
            emit syncingChanged();
        }
    });
}

TodoSync::~TodoSync() {
    if (m_store) {
        m_store->setSyncHook({});
        m_store->setFetchHook({});
        m_store->setReceivedToggleHook({});
    }
}

bool TodoSync::isSyncing() const {
    return m_store && m_store->isSyncing();
}

void TodoSync::syncNow() {
    if (m_store)
        m_store->syncTodos();
}

void TodoSync::clearLeftoverFlags() {
    if (!m_store)
        return;
    m_store->setSyncing(false);
    m_store->setFetching(false);
}

void TodoSync::onSignedOut(AuthStore::SignOut how) {
    // The list belongs to the user who signed out; a session that merely ended keeps it.
    if (how == AuthStore::SignOut::ByUser && m_store)
        m_store->clearTodos();
}

QCoro::Task<> TodoSync::syncTodos() {
    if (!m_store || !m_client->hasToken() || m_store->isFetching())
        co_return;
    const QPointer<TodoStore> store = m_store;
    store->setSyncing(true);

    // Received tasks belong to their assigners and never travel in an upload.
    const std::optional<QString> userId = store->currentUserId();
    QJsonArray own;
    for (const Todo& todo : store->todos())
        if (!userId || !todo.hasAssigner() || json::valueText(todo.assignerId()) == userId)
            own.append(todo.json());

    // The answer is not examined: an error status changes nothing either.
    ServiceCall call{Method::Post, QStringLiteral("/todos/sync"), QJsonValue(own), true,
                     ServiceCall::BackgroundTimeoutMs};
    const ServiceReply reply = co_await m_client->send(std::move(call));
    if (reply.outcome == ServiceReply::Outcome::NetworkFailure)
        qCWarning(lcSync).noquote() << "Todo sync failed:" << reply.failure;
    if (store)
        store->setSyncing(false);
}

QCoro::Task<> TodoSync::fetchTodos() {
    if (!m_store || !m_client->hasToken())
        co_return;
    const QPointer<TodoStore> store = m_store;
    const QPointer<TodoSync> self(this);
    store->setFetching(true);

    ServiceCall call{Method::Get, QStringLiteral("/todos"), {}, true, ServiceCall::BackgroundTimeoutMs};
    const ServiceReply reply = co_await m_client->send(std::move(call));
    if (!store)
        co_return;
    std::optional<QJsonArray> service;
    if (reply.outcome == ServiceReply::Outcome::NetworkFailure) {
        qCWarning(lcSync).noquote() << "Fetch todos failed:" << reply.failure;
    } else if (reply.isSuccess()) {
        service = reply.array();
        if (!service)
            qCWarning(lcSync).noquote() << "Fetch todos failed:"
                                        << "the answer is not a JSON array";
    }
    // A dropped answer belongs to a session that has ended: it changes nothing.

    int uploadDelay = 0;
    if (service) {
        QList<Todo> received;
        QSet<QString> ids;
        for (const QJsonValue& value : std::as_const(*service)) {
            if (!value.isObject())
                continue;
            received.append(Todo(value.toObject()));
            ids.insert(received.constLast().id());
        }
        const QList<Todo>& local = store->todos();
        if (!received.isEmpty()) {
            // Tasks made on this device that the service does not know yet stay in front.
            QList<Todo> kept;
            for (const Todo& todo : local)
                if (!ids.contains(todo.id()) && !todo.hasAssigner())
                    kept.append(todo);
            if (!kept.isEmpty())
                uploadDelay = KeptTasksUploadDelayMs;
            store->setTodos(kept + received);
        } else if (!local.isEmpty()) {
            uploadDelay = EmptyServiceUploadDelayMs;
        } else {
            store->setTodos({});
        }
    }
    store->setFetching(false);
    if (uploadDelay && self)
        m_clock->singleShot(uploadDelay, store, [store] {
            if (store)
                store->syncTodos();
        });
}

QCoro::Task<> TodoSync::toggleReceived(QString id) {
    if (!m_client->hasToken())
        co_return;
    const QString path = QStringLiteral("/todos/") + QString::fromLatin1(QUrl::toPercentEncoding(id)) +
                         QStringLiteral("/toggle");
    ServiceCall call{Method::Post, path, std::nullopt, true, ServiceCall::BackgroundTimeoutMs};
    const ServiceReply reply = co_await m_client->send(std::move(call));
    if (reply.outcome == ServiceReply::Outcome::NetworkFailure)
        qCWarning(lcSync).noquote() << "Toggle assigned todo failed:" << reply.failure;
}

} // namespace mireva
