#pragma once

#include "HolidaySchedule.h"
#include "LunarCalendar.h"

#include <QDate>
#include <QList>
#include <QStringList>

namespace mireva {

class SolarTermTable;

// Everything the calendar shows of a day besides its tasks.
struct DayAnnotation {
    QDate date;
    LunarDate lunar;
    QString lunarText; // the day "初二" … "三十", or the month's name on its first day ("正月", "闰二月")
    QString solarTerm;     // the term beginning this day, or empty
    QStringList festivals; // traditional ones first, then Gregorian ones
    HolidaySchedule::Mark holiday;

    // The one short text under the day number: a festival, else the solar term, else lunarText.
    QString cellText() const;
    // A sentence for screen readers: "农历闰二月初一，春分，植树节，休".
    QString description() const;
};

// Combines the lunar calendar, the solar terms, the festivals and the holiday schedule.
// Holds its own ICU calendar: one per view, on the view's thread.
class DayAnnotator {
public:
    DayAnnotator(const SolarTermTable& terms, const HolidaySchedule& holidays);

    DayAnnotation annotate(QDate date) const;
    // The same for many days; a run of consecutive days (a month's 42 cells) converts each
    // day once.
    QList<DayAnnotation> annotate(const QList<QDate>& dates) const;

private:
    DayAnnotation annotate(QDate date, const LunarDate& lunar, const LunarDate& nextDay) const;

    LunarCalendar m_lunar;
    const SolarTermTable& m_terms;
    const HolidaySchedule& m_holidays;
};

} // namespace mireva
