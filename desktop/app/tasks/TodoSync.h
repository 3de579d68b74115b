#pragma once

#include "account/AuthStore.h"
#include "sync/ListSync.h"

#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <memory>

namespace mireva {

class Clock;
class Host;
class ServiceClient;
class TodoList;
class TodoStore;

// Keeps one window's task list in step with the service: every sync downloads first,
// merges three ways by task id against the list last agreed with the service, and
// uploads the merged own tasks (everything but received tasks) with the agreed revision.
// Installs itself as the store's upload, download and received-toggle hooks; completing
// a received task is the one single-task request. The user's sign-out parks what the
// service never got and clears the list; an ended session keeps it.
class TodoSync : public ListSync {
    Q_OBJECT
public:
    // The merge rules of tasks. currentUserId tells which tasks are received (they follow
    // the service).
    static SyncPolicy policy(std::function<std::optional<QString>()> currentUserId);

    // Everything given outlives the sync; host may be null.
    TodoSync(TodoStore* store, ServiceClient* client, AuthStore* auth, Clock* clock, Host* host = nullptr,
             QObject* parent = nullptr);
    ~TodoSync() override;

    void clearLeftoverFlags() override;

    // Completing or reopening a received task: POST "/todos/<id>/toggle", no body.
    QCoro::Task<> toggleReceived(QString id);

protected:
    bool storeHasUploadScheduled() const override;

private:
    TodoSync(std::unique_ptr<TodoList> list, TodoStore* store, ServiceClient* client, AuthStore* auth,
             Clock* clock, Host* host, QObject* parent);
    void showActivity();

    std::unique_ptr<TodoList> m_list;
    QPointer<TodoStore> m_store;
    ServiceClient* m_client;
};

} // namespace mireva
