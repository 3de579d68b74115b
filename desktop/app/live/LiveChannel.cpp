/*
 * Keeps one event-stream connection open per signed-in token and turns its events into list syncs
 * and desktop notifications. All sign-in and token signals land in follow(), which compares the
 * token it wants with m_openToken and then closes, reopens or leaves the channel as it is.
 * Incoming events pass through onMessage(), which dispatches by type to handlers that parse the
 * JSON body and then call download() or schedule a syncNow() across m_lists. Each list's
 * syncingChanged signal feeds onListStatus(), which records when an upload begins so that
 * onSyncRequired() can skip the service's echo of it.
 */
#include "LiveChannel.h"

#include "account/AuthStore.h"
#include "account/ServiceClient.h"
#include "account/TokenStore.h"
#include "core/Host.h"
#include "core/StoreSync.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QUrl>

namespace mireva {

Q_LOGGING_CATEGORY(lcLive, "mireva.live")

namespace {

// The message's data as a JSON object; none (with the reason) when it is not one.
std::optional<QJsonObject> parseObject(const QString& data, QString* failure) {
    // A parse error and a valid document that is not an object (an array, say) both give no
    // object; failure receives the reason, so it must not be null.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        *failure = error.errorString();
        return std::nullopt;
    }
    if (!document.isObject()) {
        *failure = QStringLiteral("not a JSON object");
        return std::nullopt;
    }
    return document.object();
}

} // namespace

// m_client gets the same clock, so its reconnection and stall waits go through it; the closing
// follow() opens the channel at once when a user is already signed in with a stored token.
LiveChannel::LiveChannel(AuthStore* auth, ServiceClient* service, Clock* clock, Host* host, QObject* parent)
    : QObject(parent)
    , m_auth(auth)
    , m_service(service)
    , m_clock(clock)
    , m_host(host)
    , m_client(clock) {
    connect(&m_client, &SseClient::message, this, &LiveChannel::onMessage);
    connect(&m_client, &SseClient::connectionLost, this, [](const QString& error, int delayMs) {
        qCWarning(lcLive).noquote() << "[SSE] 连接断开，正在尝试重连..." << error << "(retry in" << delayMs
                                    << "ms)";
    });
    connect(&m_client, &SseClient::refused, this, [](int status) {
        qCWarning(lcLive).noquote() << "[SSE] 连接断开，正在尝试重连..."
                                    << QStringLiteral("HTTP %1").arg(status);
        qCWarning(lcLive).noquote() << "[SSE] 服务拒绝了登录凭据，实时协作通道停止，直到重新登录";
    });
    // Any of these four signals may change which token is wanted; each re-runs follow(), which
    // does nothing when the outcome is unchanged, so repeated signals cost nothing.
    connect(auth, &PersistedStore::changed, this, &LiveChannel::follow);
    connect(auth, &AuthStore::signedIn, this, &LiveChannel::follow);
    connect(auth, &AuthStore::signedOut, this, &LiveChannel::follow);
    connect(service->tokens(), &TokenStore::changed, this, &LiveChannel::follow);
    if (host) {
        // Reconnects only while open; the client itself ignores the request when closed or
        // refused, so a refused channel stays stopped after a wake or a network return.
        const auto reconnect = [this] {
            if (m_open)
                m_client.reconnectNow();
        };
        connect(host, &Host::resumed, this, reconnect);
        connect(host, &Host::networkReturned, this, reconnect);
    }
    follow();
}

// Closes only an open channel, so the close line is logged once and a pending greeting sync is
// cancelled.
LiveChannel::~LiveChannel() {
    if (m_open)
        closeChannel();
}

void LiveChannel::addList(const QString& scope, StoreSync* sync) {
    m_lists.append({scope, sync, false});
    // The index is captured, not a reference: later appends may reallocate m_lists, and since
    // lists are only ever appended the index keeps pointing at this list.
    const qsizetype index = m_lists.size() - 1;
    connect(sync, &StoreSync::syncingChanged, this, [this, index] { onListStatus(m_lists[index]); });
    // Run once now, so a list that is already uploading when added sets the quiet window.
    onListStatus(m_lists[index]);
}

QString LiveChannel::assignmentText(const QString& assignerName, const QString& taskText) {
    return assignerName + QStringLiteral(" 给你分配了一个任务：") + taskText;
}

void LiveChannel::follow() {
    // Example: open on token A and still signed in with A, follow() returns at once; a stored
    // token B closes the A channel and opens one with B; a sign-out closes it and opens nothing.
    std::optional<QString> token;
    if (m_auth && m_auth->isLoggedIn())
        token = m_service->tokens()->token();
    // A refused channel keeps m_open and its token, so the same token never reopens it; only a
    // different one, after another sign-in, does.
    if (token == m_openToken && m_open == token.has_value())
        return;
    if (m_open)
        closeChannel();
    if (token)
        openWith(*token);
}

// The open state and token are set before connecting, so follow() treats the channel as open on
// this token while it connects or waits to retry.
void LiveChannel::openWith(const QString& token) {
    QNetworkRequest request(QUrl(m_service->baseUrl() + QStringLiteral("/stream/events")));
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    m_open = true;
    m_openToken = token;
    qCInfo(lcLive).noquote() << "[SSE] 正在连接实时协作通道" << request.url().toString();
    m_client.open(request);
}

// Clearing m_openToken and the greeting timer means no greeting sync fires after the channel
// closes.
void LiveChannel::closeChannel() {
    qCInfo(lcLive).noquote() << "[SSE] 关闭实时协作通道";
    m_client.close();
    m_open = false;
    m_openToken.reset();
    if (m_clock)
        m_clock->stop(m_greetingTimer);
    m_greetingTimer = Clock::NoTimer;
}

// The greeting arrives under the type "message"; any other type is ignored.
void LiveChannel::onMessage(const SseEvent& event) {
    if (event.type == u"message")
        onGreeting(event);
    else if (event.type == u"SYNC_REQUIRED")
        onSyncRequired(event);
    else if (event.type == u"TASK_ASSIGNED")
        onTaskAssigned(event);
}

void LiveChannel::onGreeting(const SseEvent& event) {
    // Empty data, bad JSON and any type other than CONNECTED are dropped without a log line,
    // unlike bad data in the other events.
    if (event.data.isEmpty())
        return;
    QString failure;
    const std::optional<QJsonObject> data = parseObject(event.data, &failure);
    if (!data || data->value(u"type").toString() != u"CONNECTED")
        return;
    qCInfo(lcLive).noquote() << "[SSE] 实时协作通道已连接";
    // Without a clock there is no greeting sync at all.
    if (!m_clock)
        return;
    // Changes made while the connection was down: every list syncs, and one that waits to
    // retry a failed request tries now, since the service is reachable again.
    m_clock->stop(m_greetingTimer);
    // A second greeting within ConnectedSyncDelayMs restarts the wait, so the lists sync once; the
    // callback clears the id first because the timer has already fired.
    m_greetingTimer = m_clock->singleShot(ConnectedSyncDelayMs, this, [this] {
        m_greetingTimer = Clock::NoTimer;
        // Lists whose StoreSync has been deleted fail the QPointer test and are skipped.
        for (const List& list : std::as_const(m_lists))
            if (list.sync)
                list.sync->syncNow();
    });
}

void LiveChannel::onSyncRequired(const SseEvent& event) {
    QString failure;
    const std::optional<QJsonObject> data = parseObject(event.data, &failure);
    if (!data) {
        qCCritical(lcLive).noquote() << "[SSE] 处理同步指令失败:" << failure;
        return;
    }
    const QString scope = data->value(u"scope").toString();
    qCInfo(lcLive).noquote() << "[SSE] 收到同步指令，作用域:" << scope;
    // Example: an upload began at 10 000 ms; a notice at 12 500 ms is 2 500 ms later, under 3 000,
    // and is ignored; one at 13 200 ms downloads. The window covers every scope, not only the list
    // that uploaded.
    if (m_clock && m_clock->nowMs() - m_ownSyncMs < QuietWindowMs) {
        qCInfo(lcLive).noquote() << "[SSE] 忽略推送（刚主动同步过）";
        return;
    }
    // A missing scope reads as an empty string, so it also downloads every list, in the order
    // added.
    if (scope.isEmpty()) {
        for (const List& list : std::as_const(m_lists))
            download(list.scope);
        return;
    }
    // A scope that no list carries downloads nothing.
    download(scope);
}

// The quiet window does not apply here; the notification is sent before the tasks download, and
// missing fields appear as empty text.
void LiveChannel::onTaskAssigned(const SseEvent& event) {
    QString failure;
    const std::optional<QJsonObject> data = parseObject(event.data, &failure);
    if (!data) {
        qCCritical(lcLive).noquote() << "[SSE] 处理任务分配通知失败:" << failure;
        return;
    }
    qCInfo(lcLive).noquote() << "[SSE] 收到新任务分配通知:" << event.data;
    if (m_host)
        m_host->sendNotification(AssignmentTitle, assignmentText(data->value(u"assignerName").toString(),
                                                                 data->value(u"taskText").toString()));
    download(TasksScope);
}

void LiveChannel::onListStatus(List& list) {
    const bool uploading = list.sync && list.sync->isUploading();
    // Only an upload has an echo; a download marks nothing, so a second change made
    // elsewhere right after a first one is not taken for an echo.
    if (uploading && !list.uploading && m_clock)
        m_ownSyncMs = m_clock->nowMs();
    // list.uploading keeps the last state seen, so only the step from idle to uploading stamps
    // m_ownSyncMs; further signals during the same upload leave the window where it started.
    list.uploading = uploading;
}

// Every list with a matching scope and a live sync is told, so two lists that share a scope both
// download.
void LiveChannel::download(const QString& scope) {
    for (const List& list : std::as_const(m_lists))
        if (list.scope == scope && list.sync)
            list.sync->remoteChanged();
}

} // namespace mireva
