#pragma once

#include <QDate>
#include <QList>
#include <QString>

namespace mireva {

// The dates the calendar shows, without any widget: a month as 42 cells (six weeks, Monday
// first) or one week row, and the navigation between them. The reference date decides the
// month or week shown; "today" is passed in by the caller, which takes it from its clock each
// time it draws.
class CalendarGrid {
public:
    enum class Mode { Month, Week };

    static constexpr int MonthCells = 42;
    static constexpr int WeekCells = 7;

    explicit CalendarGrid(QDate reference, Mode mode = Mode::Month);

    QDate reference() const { return m_reference; }
    Mode mode() const { return m_mode; }

    // Switching keeps the reference date.
    void setMode(Mode mode) { m_mode = mode; }
    // The present day: the mode stays.
    void goTo(QDate date) { m_reference = date; }
    // Month: the 1st of the previous or next month. Week: seven days back or forward.
    void previous();
    void next();

    // The cells of the current mode, in reading order.
    QList<QDate> cells() const;
    // In the month view, whether the date belongs to the reference month (other cells are
    // dimmed); in the week view every day counts as in month.
    bool isInMonth(QDate date) const;
    // "{year}年{month}月" of the reference date, in both modes.
    QString title() const;

    // 0 for Monday through 6 for Sunday.
    static int weekdayIndex(QDate date) { return date.dayOfWeek() - 1; }
    static QList<QDate> monthCells(QDate reference);
    static QList<QDate> weekCells(QDate reference);
    // "周一" … "周日" for index 0 … 6.
    static QString weekdayLabel(int index);
    static bool isWeekend(int index) { return index >= 5; }
    // A cell's key, the form of a task's day: YYYY-MM-DD.
    static QString dayKey(QDate date);

private:
    void step(int direction);
    static QList<QDate> consecutiveDays(QDate start, int count);

    QDate m_reference;
    Mode m_mode;
};

} // namespace mireva
