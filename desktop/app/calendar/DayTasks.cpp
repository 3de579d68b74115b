#include "DayTasks.h"

#include <algorithm>

namespace mireva {

namespace {

int digits(QStringView text, qsizetype from, qsizetype count) {
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

} // namespace

QDate parseDayKey(QStringView text) {
    if (text.size() != 10 || text[4] != u'-' || text[7] != u'-')
        return {};
    const int year = digits(text, 0, 4);
    const int month = digits(text, 5, 2);
    const int day = digits(text, 8, 2);
    if (year < 0 || month < 0 || day < 0)
        return {};
    return QDate(year, month, day); // invalid for a month or day out of range
}

DayBuckets::DayBuckets(const QList<CalendarTask>& tasks, QDate first, int days)
    : m_first(first)
    , m_cells(std::max(days, 0)) {
    if (!first.isValid())
        return;
    const qint64 firstDay = first.toJulianDay();
    // Open tasks in one pass, completed ones in a second: each cell ends up open first, then
    // completed, both in the store's order, without a sort.
    QList<std::pair<int, int>> completed; // (cell, position)
    for (int i = 0; i < tasks.size(); ++i) {
        const CalendarTask& task = tasks[i];
        if (!task.day.isValid())
            continue;
        const qint64 cell = task.day.toJulianDay() - firstDay;
        if (cell < 0 || cell >= m_cells.size())
            continue;
        if (task.completed)
            completed.append({static_cast<int>(cell), i});
        else
            m_cells[cell].append(i);
    }
    for (const auto& [cell, position] : completed)
        m_cells[cell].append(position);
}

const QList<int>& DayBuckets::tasksOn(int cell) const {
    static const QList<int> none;
    if (cell < 0 || cell >= m_cells.size())
        return none;
    return m_cells[cell];
}

QList<int> dayDialogOrder(const QList<CalendarTask>& tasks, QList<int> positions) {
    std::stable_sort(positions.begin(), positions.end(), [&](int a, int b) {
        const CalendarTask& x = tasks[a];
        const CalendarTask& y = tasks[b];
        if (x.completed != y.completed)
            return !x.completed;
        if (x.priorityWeight != y.priorityWeight)
            return x.priorityWeight > y.priorityWeight;
        if (x.createdAt != y.createdAt)
            return x.createdAt > y.createdAt;
        return a < b;
    });
    return positions;
}

} // namespace mireva
