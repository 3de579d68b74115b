#pragma once

#include "SseClient.h"

#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace mireva {

Q_DECLARE_LOGGING_CATEGORY(lcLive) // the live channel's console lines, each led by "[SSE] "

class AuthStore;
class Clock;
class Host;
class ServiceClient;
class StoreSync;

// One window's live connection to the service while a user is signed in: the service's
// notices of changes made elsewhere become downloads of the lists concerned, and a task a
// collaborator assigned becomes a desktop notification.
//
// - The greeting ("CONNECTED", also after every reconnection) syncs every list
//   ConnectedSyncDelayMs later: whatever changed while the connection was down arrives.
// - "SYNC_REQUIRED" downloads the list its scope names, or every list without a scope,
//   unless this window began uploading less than QuietWindowMs ago: the service answers
//   every upload with such a notice to all the user's streams, and this window's own is
//   the echo of what it just sent.
// - "TASK_ASSIGNED" shows the notification "新任务分配" and downloads the tasks.
//
// The channel opens when the account store is signed in and a token is stored, opens again
// with a new token after another sign-in, and closes at sign-out. The token travels in the
// Authorization header, never in the address, so no proxy log or error text holds it. A
// refusal of the token stops the channel until the next sign-in. The host's wake from sleep
// and return of the network reconnect at once.
class LiveChannel : public QObject {
    Q_OBJECT
public:
    static constexpr int ConnectedSyncDelayMs = 500;
    static constexpr int QuietWindowMs = 3000;
    static inline const QString TasksScope = QStringLiteral("todos");
    static inline const QString NotesScope = QStringLiteral("notes");
    static inline const QString AssignmentTitle = QStringLiteral("新任务分配");

    // Everything given outlives the channel; host may be null (outside the host: no
    // notification, no wake-up).
    LiveChannel(AuthStore* auth, ServiceClient* service, Clock* clock, Host* host, QObject* parent = nullptr);
    ~LiveChannel() override;

    // Puts a list under the channel: scope is the name the service's notices give it
    // ("todos", "notes"). Lists sync on the greeting in the order added. Its uploads set
    // the quiet window.
    void addList(const QString& scope, StoreSync* sync);

    bool isOpen() const { return m_open; }
    SseClient& client() { return m_client; }
    // The body of the assignment notification.
    static QString assignmentText(const QString& assignerName, const QString& taskText);

private:
    struct List {
        QString scope;
        QPointer<StoreSync> sync;
        bool uploading = false;
    };

    void follow();
    void openWith(const QString& token);
    void closeChannel();
    void onMessage(const SseEvent& event);
    void onGreeting(const SseEvent& event);
    void onSyncRequired(const SseEvent& event);
    void onTaskAssigned(const SseEvent& event);
    void onListStatus(List& list);
    void download(const QString& scope);

    QPointer<AuthStore> m_auth;
    ServiceClient* m_service;
    QPointer<Clock> m_clock;
    QPointer<Host> m_host;
    SseClient m_client;
    QList<List> m_lists;
    bool m_open = false;
    std::optional<QString> m_openToken;
    qint64 m_ownSyncMs = 0;
    Clock::TimerId m_greetingTimer = Clock::NoTimer;
};

} // namespace mireva
