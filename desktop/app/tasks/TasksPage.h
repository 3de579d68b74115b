#pragma once

#include "ui/ModePage.h"

namespace mireva {

class AppStore;
class Appearance;
class Clock;
class ServiceClient;
class TaskDetailPanel;
class Host;
class Session;
class SettingsStore;
class TaskListView;
class Today;
class TodoStore;

// The main window's page of the mode "todo": the task list, and over its right side the
// selected task's detail panel.
class TasksPage : public ModePage {
    Q_OBJECT
public:
    // Everything given outlives the page; host may be null (outside the host).
    TasksPage(TodoStore& todos, Session& session, const SettingsStore& settings, Today& today, Clock* clock,
              Host* host, Appearance& appearance, AppStore& app, ServiceClient& service,
              QWidget* parent = nullptr);

    TaskListView* taskList() const { return m_taskList; }
    TaskDetailPanel* detailPanel() const { return m_detail; }

    // Puts the keyboard focus into the task entry.
    bool focusNewItem() override;

signals:
    // The team tab of the profile centre should open (to add a member to assign tasks to).
    void addMemberRequested();

private:
    TaskListView* m_taskList;
    TaskDetailPanel* m_detail;
};

} // namespace mireva
