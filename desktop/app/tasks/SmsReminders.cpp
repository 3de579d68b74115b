/*
 * Sends a task's SMS reminder changes to the service and, on success, records them in the local
 * store. Each call builds a JSON body, awaits ServiceClient::perform with its own error rules,
 * then checks through QPointer that this object and the store still exist before writing. Toggling
 * also refreshes the session's profile. Scheduling reports a missing sign-in as an error, while
 * toggling returns an empty success.
 */
#include "SmsReminders.h"

#include "TodoStore.h"
#include "account/ServiceClient.h"
#include "account/Session.h"

#include <QJsonObject>

namespace mireva {

using Method = ServiceCall::Method;

SmsReminders::SmsReminders(TodoStore& store, ServiceClient& client, Session& session, QObject* parent)
    : QObject(parent)
    , m_store(&store)
    , m_client(client)
    , m_session(&session) {}

QCoro::Task<ServiceResult<void>> SmsReminders::toggleSmsReminder(QString id, std::optional<QString> text) {
    // An empty success: the caller shows nothing, just as for an unknown task.
    if (!m_client.hasToken() || !m_store)
        co_return {};
    const std::optional<Todo> todo = m_store->todo(id);
    if (!todo)
        co_return {};
    // The new state is the opposite of what the store holds now, not of what a switch shows.
    const bool enabled = !todo->smsReminder();
    const QJsonObject body{{QStringLiteral("todoId"), id},
                           {QStringLiteral("enabled"), enabled},
                           {QStringLiteral("text"), text.value_or(todo->text())}};
    // Named, not temporaries in the co_await: GCC 12 destroys such temporaries twice.
    ServiceCall call{Method::Post, QStringLiteral("/member/sms-toggle"), QJsonValue(body), true};
    OperationRules rules{ErrorRule::Message, QStringLiteral("设置失败"), false,
                         QStringLiteral("Toggle SMS reminder error:")};
    // Taken before the co_await: the object may be destroyed while the request is pending, and the
    // pointer tells this afterwards.
    const QPointer<SmsReminders> self(this);
    const ServiceResult<ServiceReply> result = co_await m_client.perform(std::move(call), std::move(rules));
    if (!result)
        co_return result.error();
    if (!self || !m_store)
        co_return {};
    // Written only after the service accepted the change, so a failure leaves the task as it was.
    m_store->setSmsReminder(id, enabled);
    if (m_session)
        m_session->fetchProfile([] {});
    co_return {};
}

QCoro::Task<ServiceResult<void>> SmsReminders::scheduleExplicitSms(QString id, qint64 atMs, QString text) {
    // Unlike toggling, a missing token is returned as an error, so the caller can show it.
    if (!m_client.hasToken())
        co_return ServiceError{QStringLiteral("未登录")};
    const QJsonObject body{{QStringLiteral("todoId"), id},
                           {QStringLiteral("targetTimestamp"), atMs},
                           {QStringLiteral("text"), text}};
    const QPointer<SmsReminders> self(this);
    OperationRules rules{ErrorRule::Message, QStringLiteral("定时设置失败"), false,
                         QStringLiteral("Schedule SMS error:")};
    // Sets the same message for the client's own missing-token path.
    rules.missingTokenMessage = QStringLiteral("未登录");
    ServiceCall call{Method::Post, QStringLiteral("/member/schedule-sms"), QJsonValue(body), true};
    const ServiceResult<ServiceReply> result = co_await m_client.perform(std::move(call), std::move(rules));
    if (!result)
        co_return result.error();
    // The store is updated with the requested time in milliseconds only while both objects still
    // exist.
    if (self && m_store)
        m_store->setSmsReminderTime(id, atMs);
    co_return {};
}

} // namespace mireva
