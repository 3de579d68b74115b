#pragma once

#include <QDate>
#include <QList>
#include <QString>

namespace mireva {

// What the calendar's order needs of one task. The calendar's model fills a list of these from
// the task store, in the store's order, when the store's list changes (not when the month
// changes); positions in that list are what the functions below hand back, so a position maps
// straight to its task.
struct CalendarTask {
    QDate day; // the task's day (parseDayKey of its dueDate); invalid: none
    bool completed = false;
    int priorityWeight = 0; // higher first
    qint64 createdAt = 0;   // ms since the epoch
};

// The tasks of each cell of a run of consecutive days (the 42 cells of a month, the 7 of a
// week), in the cell's order: open tasks first, then completed ones, each group in the
// store's order. A task lands in the cell of its day; a task without a day, or with a day
// outside the run, lands nowhere.
class DayBuckets {
public:
    DayBuckets() = default;
    DayBuckets(const QList<CalendarTask>& tasks, QDate first, int days);

    QDate first() const { return m_first; }
    int days() const { return static_cast<int>(m_cells.size()); }
    // Positions into the task list given to the constructor; empty for a cell outside the run.
    const QList<int>& tasksOn(int cell) const;
    const QList<int>& tasksOn(QDate date) const { return tasksOn(static_cast<int>(m_first.daysTo(date))); }

private:
    QDate m_first;
    QList<QList<int>> m_cells;
};

// The day dialog's order of the given positions: open before completed; then priority weight,
// highest first; then createdAt, newest first; remaining ties keep the store's order.
QList<int> dayDialogOrder(const QList<CalendarTask>& tasks, QList<int> positions);

// The day of a strict YYYY-MM-DD text; invalid otherwise. A task's day must equal a cell's key
// (YYYY-MM-DD) to show in that cell, so a text of any other form gives no day.
QDate parseDayKey(QStringView text);

} // namespace mireva
