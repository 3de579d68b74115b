#pragma once

#include "Todo.h"

#include <QAbstractListModel>
#include <QDate>
#include <QHash>
#include <QPointer>

#include <optional>
#include <vector>

namespace mireva {

class TodoStore;

// The rows of the task list, computed from the store under its filter: the open tasks
// of the filter's day (or an empty-state row), then, when any task is completed, the
// completed group's toggle and, while it is open, every completed task.
class TaskListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { Open, Empty, CompletedToggle, Completed };
    enum Role {
        KindRole = Qt::UserRole + 1,
        IdRole,
        PriorityRole, // "high", "medium", "low", "none"
        CompletedRole,
        DayRole, // the task's day as shown in the detail line ("今天", "明天", a date); empty when not shown
        DueDateRole, // the stored day, YYYY-MM-DD, or empty
        TagsRole,
        ReceivedRole,
        AssignmentRole, // "来自 {name}" / "分配给 {name}", or empty
        SelectedRole,
        HasDetailsRole,
        CountRole,      // the completed toggle: number of completed tasks
        ExpandedRole,   // the completed toggle: the group is open
        EmptyTitleRole, // the empty-state row: its title
        TimerRole,      // the countdown chip's text, empty without a countdown
    };

    // today is fixed for the model's life (the view fixes it when it opens).
    TaskListModel(TodoStore& store, QDate today, QObject* parent = nullptr);

    // Sorted by priority weight (highest first), then createdAt (newest first); ties keep
    // the store's order. Returns indexes into todos.
    static std::vector<int> order(const QList<Todo>& todos);
    // The day a filter selects: today, tomorrow, none for "all", else the filter's own date text.
    static std::optional<QString> filterDay(const QString& filter, QDate today);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    int openCount() const { return m_openCount; }
    int completedCount() const { return m_completedCount; }
    bool isCompletedOpen() const { return m_completedOpen; }
    void setCompletedOpen(bool open);
    // The row of a task, -1 when it is not shown.
    int rowOf(const QString& id) const;
    std::optional<Todo> todoAt(int row) const;
    Kind kindAt(int row) const;

    // Member names by id, for the assignment chip and the received-task notice.
    void setMemberNames(QHash<QString, QString> names);
    QString memberName(const QJsonValue& id, const QString& fallback) const;

    QDate today() const { return m_today; }

    void rebuild();

private:
    struct Row {
        Kind kind;
        int todo = -1; // index into the store's list
    };

    TodoStore& m_store;
    QDate m_today;
    std::vector<Row> m_rows;
    int m_openCount = 0;
    int m_completedCount = 0;
    bool m_completedOpen = false;
    std::optional<QString> m_currentUser;
    QHash<QString, QString> m_memberNames;
};

} // namespace mireva
