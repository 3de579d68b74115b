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
class SmsReminders;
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
    // None until a task is first selected: the panel is built then.
    TaskDetailPanel* detailPanel() const { return m_detail; }

    // Puts the keyboard focus into the task entry.
    bool focusNewItem() override;

signals:
    // The team tab of the profile centre should open (to add a member to assign tasks to).
    void addMemberRequested();

private:
    void buildDetailPanel();

    TodoStore& m_todos;
    Session& m_session;
    AppStore& m_app;
    Clock* m_clock;
    Appearance& m_appearance;
    TaskListView* m_taskList;
    SmsReminders* m_sms;
    TaskDetailPanel* m_detail = nullptr;
};

} // namespace mireva
