#include "DayAnnotator.h"

#include "Festivals.h"
#include "SolarTermTable.h"

namespace mireva {

QString DayAnnotation::cellText() const {
    if (!festivals.isEmpty())
        return festivals.first();
    if (!solarTerm.isEmpty())
        return solarTerm;
    return lunarText;
}

QString DayAnnotation::description() const {
    QStringList parts;
    if (lunar.isValid())
        parts << QStringLiteral("农历") + LunarCalendar::monthName(lunar.month, lunar.leapMonth) +
                     LunarCalendar::dayName(lunar.day);
    if (!solarTerm.isEmpty())
        parts << solarTerm;
    parts << festivals;
    if (holiday.kind != HolidaySchedule::Mark::Kind::None)
        parts << holiday.badge();
    return parts.join(QStringLiteral("，"));
}

DayAnnotator::DayAnnotator(const SolarTermTable& terms, const HolidaySchedule& holidays)
    : m_terms(terms)
    , m_holidays(holidays) {}

DayAnnotation DayAnnotator::annotate(QDate date) const {
    return annotate(date, m_lunar.lunarDate(date), m_lunar.lunarDate(date.addDays(1)));
}

QList<DayAnnotation> DayAnnotator::annotate(const QList<QDate>& dates) const {
    QList<DayAnnotation> result;
    result.reserve(dates.size());
    for (qsizetype start = 0; start < dates.size();) {
        // A run of consecutive days, converted in one go with the day after it (for 除夕).
        qsizetype end = start + 1;
        while (end < dates.size() && dates[end - 1].addDays(1) == dates[end])
            ++end;
        const QList<LunarDate> lunar = m_lunar.lunarDates(dates[start], static_cast<int>(end - start + 1));
        for (qsizetype i = start; i < end; ++i)
            result.append(annotate(dates[i], lunar[i - start], lunar[i - start + 1]));
        start = end;
    }
    return result;
}

DayAnnotation DayAnnotator::annotate(QDate date, const LunarDate& lunar, const LunarDate& nextDay) const {
    DayAnnotation a;
    a.date = date;
    a.lunar = lunar;
    if (lunar.isValid())
        a.lunarText = lunar.day == 1 ? LunarCalendar::monthName(lunar.month, lunar.leapMonth)
                                     : LunarCalendar::dayName(lunar.day);
    a.solarTerm = SolarTermTable::name(m_terms.termOn(date));
    // The last day of the year is the one before 正月初一.
    const bool lastDayOfYear =
        nextDay.isValid() && nextDay.month == 1 && nextDay.day == 1 && !nextDay.leapMonth;
    a.festivals = lunarFestivals(lunar, lastDayOfYear) + gregorianFestivals(date);
    a.holiday = m_holidays.mark(date);
    return a;
}

} // namespace mireva
