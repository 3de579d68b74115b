#pragma once

#include "account/AuthStore.h"
#include "core/StoreSync.h"

#include <QPointer>
#include <QString>

#include <QCoroTask>

namespace mireva {

class Clock;
class ServiceClient;
class TodoStore;

// Mirrors one window's task list to the service: the whole own list is uploaded after
// each change (syncTodos), the service's list is downloaded and merged at sign-in and
// on the live channel's news (fetchTodos), and completing a received task is the one
// single-task request. Failures go to the console only; a call gives up after
// ServiceCall::BackgroundTimeoutMs. Installs itself as the store's upload, download and
// received-toggle hooks, and follows the account store: a sign-in downloads, the user's
// sign-out clears the list.
class TodoSync : public StoreSync {
    Q_OBJECT
public:
    // After a download that kept tasks the service does not know yet.
    static constexpr int KeptTasksUploadDelayMs = 500;
    // After the service answered with an empty list while this device holds tasks.
    static constexpr int EmptyServiceUploadDelayMs = 1000;

    // All four outlive the sync.
    TodoSync(TodoStore* store, ServiceClient* client, AuthStore* auth, Clock* clock,
             QObject* parent = nullptr);
    ~TodoSync() override;

    bool isSyncing() const override;
    void syncNow() override;
    void clearLeftoverFlags() override;

    // Uploads the own tasks (everything but received tasks) to "/todos/sync". Skipped
    // without token and while a download is in flight.
    QCoro::Task<> syncTodos();
    // Downloads "/todos" and merges: the service's records win; tasks of this device the
    // service does not know are kept in front and uploaded 500 ms later; an empty
    // service list with local tasks keeps them and uploads them 1000 ms later.
    QCoro::Task<> fetchTodos();
    // Completing or reopening a received task: POST "/todos/<id>/toggle", no body.
    QCoro::Task<> toggleReceived(QString id);

private:
    void onSignedOut(AuthStore::SignOut how);

    QPointer<TodoStore> m_store;
    ServiceClient* m_client;
    Clock* m_clock;
    bool m_wasSyncing = false;
};

} // namespace mireva
