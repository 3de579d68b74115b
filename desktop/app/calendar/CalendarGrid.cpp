#include "CalendarGrid.h"

namespace mireva {

CalendarGrid::CalendarGrid(QDate reference, Mode mode)
    : m_reference(reference)
    , m_mode(mode) {}

void CalendarGrid::previous() {
    step(-1);
}

void CalendarGrid::next() {
    step(1);
}

void CalendarGrid::step(int direction) {
    if (m_mode == Mode::Month)
        m_reference = QDate(m_reference.year(), m_reference.month(), 1).addMonths(direction);
    else
        m_reference = m_reference.addDays(7 * direction);
}

QList<QDate> CalendarGrid::cells() const {
    return m_mode == Mode::Month ? monthCells(m_reference) : weekCells(m_reference);
}

bool CalendarGrid::isInMonth(QDate date) const {
    if (m_mode == Mode::Week)
        return true;
    return date.year() == m_reference.year() && date.month() == m_reference.month();
}

QString CalendarGrid::title() const {
    return QStringLiteral("%1年%2月").arg(m_reference.year()).arg(m_reference.month());
}

QList<QDate> CalendarGrid::monthCells(QDate reference) {
    const QDate first(reference.year(), reference.month(), 1);
    // The leading days of the previous month, then this month, then the next month's until
    // six full weeks: consecutive days from the Monday on or before the 1st.
    return consecutiveDays(first.addDays(-weekdayIndex(first)), MonthCells);
}

QList<QDate> CalendarGrid::weekCells(QDate reference) {
    return consecutiveDays(reference.addDays(-weekdayIndex(reference)), WeekCells);
}

QList<QDate> CalendarGrid::consecutiveDays(QDate start, int count) {
    QList<QDate> days;
    days.reserve(count);
    for (int i = 0; i < count; ++i)
        days.append(start.addDays(i));
    return days;
}

QString CalendarGrid::weekdayLabel(int index) {
    static const QString names[] = {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三"),
                                    QStringLiteral("四"), QStringLiteral("五"), QStringLiteral("六"),
                                    QStringLiteral("日")};
    if (index < 0 || index > 6)
        return {};
    return QStringLiteral("周") + names[index];
}

QString CalendarGrid::dayKey(QDate date) {
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace mireva
