#pragma once

#include "account/ServiceError.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace mireva {

class ServiceClient;
class Session;
class TodoStore;

// The SMS reminder of a task, kept by the service: switching it on or off and setting an
// explicit time. A success is written into the task in the store only (no upload is
// scheduled: the service already holds it, and the next list upload carries it anyway).
class SmsReminders : public QObject {
    Q_OBJECT
public:
    // All three outlive the object.
    SmsReminders(TodoStore& store, ServiceClient& client, Session& session, QObject* parent = nullptr);

    // Turns the task's reminder to the opposite of its sms_reminder. Without a sign-in token,
    // or for a task not in the list, nothing is sent and nothing reported. On success the
    // user's profile is refreshed, so the SMS usage shown is current. text none: the task's.
    QCoro::Task<ServiceResult<void>> toggleSmsReminder(QString id,
                                                       std::optional<QString> text = std::nullopt);
    // Asks for the reminder at atMs (ms since the epoch) and turns the reminder on.
    QCoro::Task<ServiceResult<void>> scheduleExplicitSms(QString id, qint64 atMs, QString text);

private:
    QPointer<TodoStore> m_store;
    ServiceClient& m_client;
    QPointer<Session> m_session;
};

} // namespace mireva
