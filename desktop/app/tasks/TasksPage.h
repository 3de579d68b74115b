#pragma once

#include "ui/ModePage.h"

namespace mireva {

class Appearance;
class Clock;
class Host;
class Session;
class SettingsStore;
class TaskListView;
class Today;
class TodoStore;

// The main window's page of the mode "todo": the task list beside the task's detail panel.
class TasksPage : public ModePage {
    Q_OBJECT
public:
    // Everything given outlives the page; host may be null (outside the host).
    TasksPage(TodoStore& todos, Session& session, const SettingsStore& settings, Today& today, Clock* clock,
              Host* host, Appearance& appearance, QWidget* parent = nullptr);

    TaskListView* taskList() const { return m_taskList; }

    // Puts the keyboard focus into the task entry.
    bool focusNewItem() override;

signals:
    // The team tab of the profile centre should open (to add a member to assign tasks to).
    void addMemberRequested();

private:
    TaskListView* m_taskList;
};

} // namespace mireva
