#pragma once

#include "CalendarGrid.h"
#include "DayAnnotator.h"
#include "DayTasks.h"
#include "tasks/Todo.h"

#include <QAbstractTableModel>
#include <QMetaType>

namespace mireva {

class TodoStore;

// One task as a cell shows it.
struct CalendarChip {
    QString id;
    QString text;
    QString priority; // "high", "medium", "low" or "none"
    bool completed = false;
};

// The calendar's cells as a table, Monday first: six rows of seven days for a month, one row
// for a week. Each cell answers its date, its marks (in month, today), the festival, solar term
// or lunar day under its number, its 休/班 mark and its tasks in the cell's order; its
// accessible text says all of that in one sentence for screen readers.
//
// The tasks are read again only when the store's list changes; a switch of month or week only
// sorts the held tasks into the new cells.
class CalendarModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role {
        DateRole = Qt::UserRole + 1, // QDate
        DayKeyRole,                  // YYYY-MM-DD, the form of a task's day
        InMonthRole,                 // false for the days of the neighbouring months in the month view
        TodayRole,
        DayNoteRole,     // festival, else solar term, else lunar day ("初二"; the month's name on its 1st)
        DayNoteKindRole, // NoteKind
        HolidayRole,     // "休", "班" or empty
        ChipsRole,       // QList<CalendarChip>: open tasks first, then completed, each in the store's order
        TaskCountRole,
    };
    enum class NoteKind { None, LunarDay, LunarMonth, SolarTerm, Festival };
    Q_ENUM(NoteKind)

    // store and annotator outlive the model. Starts on the month of today.
    CalendarModel(const TodoStore& store, const DayAnnotator& annotator, QDate today,
                  QObject* parent = nullptr);

    CalendarGrid::Mode mode() const { return m_grid.mode(); }
    QDate reference() const { return m_grid.reference(); }
    // "{year}年{month}月" of the reference date.
    QString title() const { return m_grid.title(); }
    QDate today() const { return m_today; }
    const QList<QDate>& days() const { return m_days; }

    // Each of these places the cells anew and emits navigated().
    void setMode(CalendarGrid::Mode mode);
    void previous();
    void next();
    void goTo(QDate reference);
    // Moves the today mark (a new day began).
    void setToday(QDate today);

    QDate dateAt(const QModelIndex& index) const;
    // The cell of a date; invalid when the date is not shown.
    QModelIndex indexOf(QDate date) const;
    // The tasks whose day is this one, in the day dialog's order: open before completed, then
    // priority, then newest first, then the store's order.
    QList<Todo> dialogTasks(QDate day) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    // The reference date or the mode changed, and with it the title and the cells.
    void navigated();
    // The store's list changed; the cells show the new tasks.
    void tasksChanged();

private:
    // Re-reads the store's tasks if its list changed; true if it did.
    bool readTasks();
    // The days, notes and task buckets of the grid's cells.
    void placeCells();
    // Places the cells and tells the view: a reset when the number of rows changes.
    void renavigate();
    int cellOf(const QModelIndex& index) const;
    QList<CalendarChip> chipsOf(int cell) const;
    // A task's chip, read from its record: only the shown cells' tasks are asked for.
    CalendarChip chipAt(int position) const;
    QString accessibleText(int cell) const;

    const TodoStore& m_store;
    const DayAnnotator& m_annotator;
    CalendarGrid m_grid;
    QDate m_today;
    QList<Todo> m_todos;         // the store's list as last read; shares its records
    QList<CalendarTask> m_tasks; // parallel to m_todos
    QList<QDate> m_days;         // the cells, in reading order
    QList<DayAnnotation> m_notes;
    DayBuckets m_buckets;
};

} // namespace mireva

Q_DECLARE_METATYPE(mireva::CalendarChip)
