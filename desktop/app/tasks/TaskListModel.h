#pragma once

#include "TaskCountdown.h"
#include "Todo.h"

#include <QAbstractListModel>
#include <QDate>
#include <QHash>
#include <QPointer>
#include <QSet>

#include <memory>
#include <optional>
#include <vector>

namespace mireva {

class TodoStore;
struct PriorityLevel;

// The rows of the task list, computed from the store under its filter: the open tasks
// of the filter's day (or an empty-state row), then, when any task is completed, the
// completed group's toggle and, while it is open, every completed task.
//
// A change of the store is applied as the row insertions, removals, moves and data
// changes it amounts to, so the view keeps its layout and scroll position; only a change
// of the whole list resets the model.
class TaskListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { Open, Empty, CompletedToggle, Completed };
    // The row action that starts or pauses the row's countdown (its chip).
    static inline const QString CountdownAction = QStringLiteral("Countdown");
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
        CountdownRole,  // the task's TaskCountdown; none without a countdown
    };

    // today: the day the filters "today" and "tomorrow" and the day texts count from.
    TaskListModel(TodoStore& store, QDate today, QObject* parent = nullptr);

    // The day a filter selects: today, tomorrow, none for "all", else the filter's own date text.
    static std::optional<QString> filterDay(const QString& filter, QDate today);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

    int openCount() const { return m_shown.openCount; }
    int completedCount() const { return m_shown.completedCount; }
    bool isCompletedOpen() const { return m_completedOpen; }
    void setCompletedOpen(bool open);
    // The row of a task, -1 when it is not shown.
    int rowOf(const QString& id) const;
    std::optional<Todo> todoAt(int row) const;
    Kind kindAt(int row) const;

    // Member names by id, for the assignment chip and the received-task notice.
    void setMemberNames(QHash<QString, QString> names);
    QString memberName(const QJsonValue& id, const QString& fallback) const;

    // The rows of open tasks whose countdown ticks, in row order.
    const std::vector<int>& tickingRows() const { return m_tickingRows; }

    QDate today() const { return m_today; }
    // A new day began.
    void setToday(QDate today);

    void rebuild();

signals:
    // After every rebuild, whether or not any row changed.
    void rebuilt();

private:
    // What the rows are sorted, filtered and compared by, read from a task's record once: a
    // long list is read on every change. What only a shown row needs (its text, tags, the
    // priority's name) is read from the record when asked, so a long list keeps no copy of it.
    struct Facts {
        Todo todo; // the record these were read from (its text shared with the store)
        QString id;
        const PriorityLevel* priority = nullptr;
        qint64 createdAt = 0;
        bool completed = false;
        bool received = false;
        std::optional<QString> dueDate;
        QString assignment;
        std::unique_ptr<const TaskCountdown> countdown; // none without one (most tasks)
    };
    // Shared, so the rows keep showing the old facts until the view has been told of a change.
    using FactsList = std::vector<std::shared_ptr<const Facts>>;
    struct Row {
        Kind kind;
        int todo = -1;                // index into the store's list and the facts
        const Facts* facts = nullptr; // the task's, none for the other kinds

        // The same task (or the same other row), whether or not its data changed.
        bool sameRow(const Row& other) const {
            return kind == other.kind &&
                   (facts == other.facts || (facts && other.facts && facts->id == other.facts->id));
        }
    };
    // What every row's data depends on besides its own task.
    struct Context {
        QString filter;
        std::optional<QString> currentUser;
        quint64 memberNamesVersion = 0;
        QDate today;
        bool operator==(const Context&) const = default;
    };
    // Everything data() answers from. A rebuild computes the next one and installs it
    // while it tells the view, so the view reads the old rows until it is told otherwise.
    struct Shown {
        FactsList facts; // parallel to the store's list
        std::vector<Row> rows;
        Context context;
        std::optional<QString> selectedId;
        int openCount = 0;
        int completedCount = 0;
        bool completedOpen = false;
    };

    Facts factsOf(const Todo& todo, const Context& context) const;
    // The facts of every task in the store, sharing those of records that did not change;
    // marks in reread the store indexes whose facts were read anew.
    FactsList currentFacts(const Context& context, std::vector<bool>& reread) const;
    std::vector<Row> rowsFor(const Shown& next) const;
    // Installs next, signalling the change as row operations where it is one; returns
    // whether the rows kept their identities (no reset).
    bool install(Shown next);
    // The shown state without its rows and facts, for comparing with the next one.
    static Shown summaryOf(const Shown& shown);
    // Marks the rows whose data differ between before and the shown rows, after install.
    std::vector<bool> changedRows(const Shown& before, const std::vector<bool>& reread) const;
    void emitDataChanged(const std::vector<bool>& changedRows);
    QString dayText(const Facts& facts) const;
    QVariant accessibleData(const Row& row, int role) const;
    bool hasDetails(const Facts& facts) const;

    TodoStore& m_store;
    QDate m_today;
    QString m_todayText;
    QString m_tomorrowText;
    Shown m_shown;
    std::vector<int> m_tickingRows;
    bool m_completedOpen = false;
    QHash<QString, QString> m_memberNames;
    // The due days read so far: tasks of one day share one text.
    mutable QSet<QString> m_days;
    quint64 m_memberNamesVersion = 0;
};

} // namespace mireva
