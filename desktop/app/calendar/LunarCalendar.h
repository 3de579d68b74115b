#pragma once

#include <QDate>
#include <QList>
#include <QString>

#include <unicode/uversion.h>

#include <memory>

U_NAMESPACE_BEGIN
class Calendar;
U_NAMESPACE_END

namespace mireva {

// A day of the Chinese lunisolar calendar.
struct LunarDate {
    int year = 0;  // the Gregorian year in which this lunar year began (its 正月初一)
    int month = 0; // 1 (正月) … 12 (腊月)
    bool leapMonth = false;
    int day = 0; // 1 … 30

    bool isValid() const { return month > 0; }
    friend bool operator==(const LunarDate&, const LunarDate&) = default;
};

// Gregorian to Chinese calendar conversion on ICU's Chinese calendar (new moons and major
// solar terms reckoned at UTC+8, leap months by the rule of the month without a major term).
// One instance holds one ICU calendar: cheap to ask repeatedly, not to be shared between
// threads.
class LunarCalendar {
public:
    LunarCalendar();
    ~LunarCalendar();
    LunarCalendar(const LunarCalendar&) = delete;
    LunarCalendar& operator=(const LunarCalendar&) = delete;

    // Whether ICU gave us a Chinese calendar; if not, every date converts to an invalid LunarDate.
    bool isAvailable() const { return m_calendar != nullptr; }

    LunarDate lunarDate(QDate date) const;
    // The lunar dates of `days` consecutive days from `first`: the same as asking each day, with
    // about two conversions per lunar month instead of one per day.
    QList<LunarDate> lunarDates(QDate first, int days) const;

    // "正月", "二月" … "十月", "冬月", "腊月"; "闰" in front for a leap month.
    static QString monthName(int month, bool leapMonth);
    // "初一" … "初十", "十一" … "二十", "廿一" … "廿九", "三十".
    static QString dayName(int day);

private:
    std::unique_ptr<icu::Calendar> m_calendar;
};

} // namespace mireva
