#include "TodoSync.h"

#include "TodoStore.h"
#include "account/ServiceClient.h"
#include "core/Json.h"

#include <QLoggingCategory>
#include <QUrl>

namespace mireva {

namespace {
Q_LOGGING_CATEGORY(lcSync, "mireva.sync")

using Method = ServiceCall::Method;

constexpr QLatin1String AssignerId("assigner_id");

// Another user assigned this task: it is theirs, and the service's copy is the truth.
bool isReceivedRecord(const QJsonObject& record, const std::optional<QString>& userId) {
    // A task with no assigner, a null assigner or no signed-in user counts as the user's own task.
    const QJsonValue assigner = record.value(AssignerId);
    if (assigner.isUndefined() || assigner.isNull() || !userId)
        return false;
    // The assigner is compared in its text form, so an id given as a number and one given as a
    // text can match.
    return json::valueText(assigner) != userId;
}
} // namespace

// The task list as the synchroniser sees it.
class TodoList final : public SyncLocalList {
public:
    // The store may be destroyed first; through the QPointer each method then does nothing or
    // yields nothing.
    explicit TodoList(TodoStore* store)
        : m_store(store) {}

    SyncList records() const override {
        QList<SyncRecord> records;
        if (m_store) {
            records.reserve(m_store->todos().size());
            for (const Todo& todo : m_store->todos())
                records.append(SyncRecord(todo.json()));
        }
        return SyncList(std::move(records));
    }
    void replaceRecords(const SyncList& records) override {
        if (!m_store)
            return;
        QList<Todo> todos;
        todos.reserve(records.size());
        for (const SyncRecord& record : records)
            todos.append(Todo(record.json()));
        m_store->setTodos(todos);
    }

private:
    QPointer<TodoStore> m_store;
};

SyncPolicy TodoSync::policy(std::function<std::optional<QString>()> currentUserId) {
    SyncPolicy p;
    p.textFields = {QStringLiteral("text")};
    p.markedField = QStringLiteral("text");
    // A copy must not send the same SMS reminder a second time.
    p.copyOmits = {QStringLiteral("sms_reminder"), QStringLiteral("reminder_offset"),
                   QStringLiteral("sms_sent")};
    p.fieldGroups = {{QStringLiteral("completed"), QStringLiteral("completedAt")},
                     {QStringLiteral("timerDuration"), QStringLiteral("timerRemaining"),
                      QStringLiteral("timerIsRunning"), QStringLiteral("timerLastStartedAt")}};
    p.firstSync = SyncPolicy::FirstSync::KeepLocalRecords;
    // currentUserId is called on each check, not once, so signing in as someone else changes which
    // records count as received without a new policy.
    p.followsService = [currentUserId](const QJsonObject& record) {
        return isReceivedRecord(record, currentUserId());
    };
    return p;
}

TodoSync::TodoSync(TodoStore* store, ServiceClient* client, AuthStore* auth, Clock* clock, Host* host,
                   QObject* parent)
    : TodoSync(std::make_unique<TodoList>(store), store, client, auth, clock, host, parent) {}

// The list arrives as a unique_ptr so list.get() can reach the ListSync base, which is built
// first; m_list takes ownership afterwards, and the list lives as long as the sync.
TodoSync::TodoSync(std::unique_ptr<TodoList> list, TodoStore* store, ServiceClient* client, AuthStore* auth,
                   Clock* clock, Host* host, QObject* parent)
    : ListSync(ListSyncSetup{QStringLiteral("todos"), QStringLiteral("/todos"),
                             policy([store = QPointer<TodoStore>(store)] {
                                 // Once the store is gone, no user id is known, so no record
                                 // counts as received.
                                 return store ? store->currentUserId() : std::nullopt;
                             }),
                             // Received tasks belong to their assigners and never travel in an upload.
                             [store = QPointer<TodoStore>(store)](const QJsonObject& record) {
                                 // When the store is gone every record passes the filter;
                                 // otherwise received tasks are held back.
                                 return !store || !isReceivedRecord(record, store->currentUserId());
                             }},
               list.get(), client, auth, store->storageView(), clock, host, parent)
    , m_list(std::move(list))
    , m_store(store)
    , m_client(client) {
    store->setSyncHook([this] { localChanged(); });
    store->setFetchHook([this] { remoteChanged(); });
    store->setReceivedToggleHook([this](const QString& id) { toggleReceived(id); });
    // Every engine state change updates the store's activity flags.
    connect(&engine(), &SyncEngine::statusChanged, this, &TodoSync::showActivity);
    // After the sync's own handler has parked what the service never got.
    connect(auth, &AuthStore::signedOut, this, [this](AuthStore::SignOut how) {
        // The list belongs to the user who signed out; a session that merely ended keeps it.
        if (how == AuthStore::SignOut::ByUser && m_store)
            m_store->clearTodos();
    });
}

// Unhooking only matters while the store still exists; otherwise its hooks would call a destroyed
// sync.
TodoSync::~TodoSync() {
    if (m_store) {
        m_store->setSyncHook({});
        m_store->setFetchHook({});
        m_store->setReceivedToggleHook({});
    }
}

void TodoSync::clearLeftoverFlags() {
    if (!m_store)
        return;
    // Both flags are set to false whatever the engine's state.
    m_store->setSyncing(false);
    m_store->setFetching(false);
}

bool TodoSync::storeHasUploadScheduled() const {
    return m_store && m_store->hasUploadScheduled();
}

// The store's flags follow the engine, for the readers of isSyncing and isFetching.
void TodoSync::showActivity() {
    if (!m_store)
        return;
    const SyncEngine::State state = engine().state();
    const bool uploading = state == SyncEngine::State::Uploading;
    const bool downloading = state == SyncEngine::State::Downloading;
    // A setter is called only when the flag differs, so an unchanged state leaves the store
    // untouched.
    if (m_store->isSyncing() != uploading)
        m_store->setSyncing(uploading);
    if (m_store->isFetching() != downloading)
        m_store->setFetching(downloading);
}

// id is taken by value so it survives the coroutine's suspension at co_await.
QCoro::Task<> TodoSync::toggleReceived(QString id) {
    // Without a token nothing is sent and the store is not told.
    if (!m_client->hasToken())
        co_return;
    const QString path = QStringLiteral("/todos/") + QString::fromLatin1(QUrl::toPercentEncoding(id)) +
                         QStringLiteral("/toggle");
    ServiceCall call{Method::Post, path, std::nullopt, true, ServiceCall::BackgroundTimeoutMs, {}};
    const ServiceReply reply = co_await m_client->send(std::move(call));
    // Only network failures are logged; any other outcome, rejected or not, is ignored here, and
    // the local task is not changed.
    if (reply.outcome == ServiceReply::Outcome::NetworkFailure)
        qCWarning(lcSync).noquote() << "Toggle assigned todo failed:" << reply.failure;
}

} // namespace mireva
