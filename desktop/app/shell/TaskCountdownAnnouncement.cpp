/*
 * Keeps the completion announcement's task-pending flag in step with the store's finished
 * countdown, sends a desktop notification naming that task each time the announcement arms while
 * one is pending, and clears the pending task when the overlay acknowledges it.
 */
#include "TaskCountdownAnnouncement.h"

#include "core/Host.h"
#include "core/HostActions.h"
#include "focus/CompletionAnnouncement.h"
#include "tasks/TodoStore.h"

namespace mireva {

TaskCountdownAnnouncement::TaskCountdownAnnouncement(TodoStore& todos, CompletionAnnouncement& announcement,
                                                     Host* host, QObject* parent)
    : QObject(parent)
    , m_todos(todos)
    , m_announcement(announcement)
    , m_host(host) {
    connect(&todos, &TodoStore::changed, this, &TaskCountdownAnnouncement::follow);
    connect(&announcement, &CompletionAnnouncement::armed, this, &TaskCountdownAnnouncement::notify);
    connect(&announcement, &CompletionAnnouncement::taskCountdownAcknowledged, this,
            [this] { m_todos.setCompletedTimerTodo(std::nullopt); });
    // Runs once at construction, so a pending task already in the store is reflected before any
    // change signal arrives.
    follow();
}

std::optional<Todo> TaskCountdownAnnouncement::pendingTask() const {
    return m_todos.completedTimerTodo();
}

void TaskCountdownAnnouncement::follow() {
    // The flag is re-derived from the store on every change, never tracked separately.
    m_announcement.setTaskCountdownPending(m_todos.completedTimerTodo().has_value());
}

void TaskCountdownAnnouncement::notify() {
    // Armed also for a focus session alone; the notification names a pending task only.
    if (const std::optional<Todo> task = m_todos.completedTimerTodo())
        showDesktopNotification(m_host, notificationTitle(), task->text());
}

} // namespace mireva
