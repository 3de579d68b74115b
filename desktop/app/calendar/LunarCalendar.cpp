#include "LunarCalendar.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <cstring>

namespace mireva {

namespace {

// ICU counts Chinese years from 2637 BCE; the related Gregorian year is this much later.
constexpr int ChineseEpochOffset = 2637;
constexpr qint64 UnixEpochJulianDay = 2440588;
constexpr double MsPerDay = 86400000.0;

} // namespace

LunarCalendar::LunarCalendar() {
    UErrorCode status = U_ZERO_ERROR;
    // The calendar's own zone only maps an instant to a day; the astronomy inside runs at
    // UTC+8 whatever this zone is. GMT keeps "midnight of the day" a whole multiple of a day.
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(
        icu::TimeZone::getGMT()->clone(), icu::Locale("zh_CN@calendar=chinese"), status));
    if (U_SUCCESS(status) && calendar && std::strcmp(calendar->getType(), "chinese") == 0)
        m_calendar = std::move(calendar);
}

LunarCalendar::~LunarCalendar() = default;

LunarDate LunarCalendar::lunarDate(QDate date) const {
    if (!m_calendar || !date.isValid())
        return {};
    UErrorCode status = U_ZERO_ERROR;
    // Noon of the day, so no rounding can move the instant into a neighbouring day.
    m_calendar->setTime((static_cast<double>(date.toJulianDay() - UnixEpochJulianDay) + 0.5) * MsPerDay,
                        status);
    LunarDate lunar;
    lunar.year = m_calendar->get(UCAL_EXTENDED_YEAR, status) - ChineseEpochOffset;
    lunar.month = m_calendar->get(UCAL_MONTH, status) + 1;
    lunar.leapMonth = m_calendar->get(UCAL_IS_LEAP_MONTH, status) != 0;
    lunar.day = m_calendar->get(UCAL_DATE, status);
    if (U_FAILURE(status))
        return {};
    return lunar;
}

QList<LunarDate> LunarCalendar::lunarDates(QDate first, int days) const {
    QList<LunarDate> result;
    if (days <= 0)
        return result;
    result.reserve(days);
    QDate date = first;
    LunarDate current = lunarDate(date);
    while (current.isValid() && result.size() < days) {
        // A lunar month has 29 or 30 days: the day that would be the 30th tells which.
        const LunarDate wouldBe30th = lunarDate(date.addDays(30 - current.day));
        if (!wouldBe30th.isValid())
            break;
        const int length = wouldBe30th.day == 30 ? 30 : 29;
        for (int day = current.day; day <= length && result.size() < days; ++day) {
            LunarDate lunar = current;
            lunar.day = day;
            result.append(lunar);
        }
        date = date.addDays(length - current.day + 1);
        current = length == 30 ? lunarDate(date) : wouldBe30th;
    }
    // Only when ICU fails: the rest converts day by day (invalid dates).
    while (result.size() < days)
        result.append(lunarDate(first.addDays(result.size())));
    return result;
}

QString LunarCalendar::monthName(int month, bool leapMonth) {
    static const QString names[] = {QStringLiteral("正月"), QStringLiteral("二月"), QStringLiteral("三月"),
                                    QStringLiteral("四月"), QStringLiteral("五月"), QStringLiteral("六月"),
                                    QStringLiteral("七月"), QStringLiteral("八月"), QStringLiteral("九月"),
                                    QStringLiteral("十月"), QStringLiteral("冬月"), QStringLiteral("腊月")};
    if (month < 1 || month > 12)
        return {};
    return leapMonth ? QStringLiteral("闰") + names[month - 1] : names[month - 1];
}

QString LunarCalendar::dayName(int day) {
    static const QString digits[] = {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三"),
                                     QStringLiteral("四"), QStringLiteral("五"), QStringLiteral("六"),
                                     QStringLiteral("七"), QStringLiteral("八"), QStringLiteral("九"),
                                     QStringLiteral("十")};
    if (day < 1 || day > 30)
        return {};
    if (day <= 10)
        return QStringLiteral("初") + digits[day - 1];
    if (day < 20)
        return QStringLiteral("十") + digits[day - 11];
    if (day == 20)
        return QStringLiteral("二十");
    if (day < 30)
        return QStringLiteral("廿") + digits[day - 21];
    return QStringLiteral("三十");
}

} // namespace mireva
