#pragma once

#include "tasks/Todo.h"

#include <QObject>
#include <QPointer>

#include <optional>

namespace mireva {

class CompletionAnnouncement;
class Host;
class TodoStore;

// Joins the task countdowns to the main window's completion announcement: while the store
// holds a finished countdown (completedTimerTodo) the announcement is armed (sound, window,
// overlay), and each time it arms with a task pending a desktop notification names the task.
// The overlay's "确 认" clears the pending task. Only the main window has one; the pending
// task is persisted, so after a restart the new one announces it again.
class TaskCountdownAnnouncement : public QObject {
    Q_OBJECT
public:
    // todos and announcement outlive this; host may be null (outside the host: no notification).
    TaskCountdownAnnouncement(TodoStore& todos, CompletionAnnouncement& announcement, Host* host,
                              QObject* parent = nullptr);

    // What the overlay's task form shows: the pending task, its heading and its line.
    std::optional<Todo> pendingTask() const;
    static QString heading() { return QStringLiteral("倒计时结束！"); }
    static QString taskLine(const Todo& task) { return QStringLiteral("任务: ") + task.text(); }
    static QString notificationTitle() { return QStringLiteral("任务倒计时结束！"); }

private:
    void follow();
    void notify();

    TodoStore& m_todos;
    CompletionAnnouncement& m_announcement;
    QPointer<Host> m_host;
};

} // namespace mireva
