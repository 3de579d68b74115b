#include "Festivals.h"

namespace mireva {

namespace {

struct FixedDay {
    int month;
    int day;
    const char16_t* name;
};

} // namespace

QStringList lunarFestivals(const LunarDate& lunar, bool lastDayOfYear) {
    static constexpr FixedDay days[] = {
        {1, 1, u"春节"},    {1, 15, u"元宵节"}, {5, 5, u"端午节"},  {7, 7, u"七夕"},
        {8, 15, u"中秋节"}, {9, 9, u"重阳节"},  {12, 8, u"腊八节"},
    };
    QStringList names;
    if (!lunar.isValid())
        return names;
    // A festival's day in a leap month is not the festival: 闰五月初五 is no 端午.
    if (!lunar.leapMonth)
        for (const FixedDay& d : days)
            if (d.month == lunar.month && d.day == lunar.day)
                names.append(QString::fromUtf16(d.name));
    if (lastDayOfYear)
        names.append(QStringLiteral("除夕"));
    return names;
}

QStringList gregorianFestivals(QDate date) {
    static constexpr FixedDay days[] = {
        {1, 1, u"元旦"},    {2, 14, u"情人节"},  {3, 8, u"妇女节"},   {3, 12, u"植树节"}, {5, 1, u"劳动节"},
        {5, 4, u"青年节"},  {6, 1, u"儿童节"},   {7, 1, u"建党节"},   {8, 1, u"建军节"},  {9, 10, u"教师节"},
        {10, 1, u"国庆节"}, {12, 24, u"平安夜"}, {12, 25, u"圣诞节"},
    };
    QStringList names;
    for (const FixedDay& d : days)
        if (d.month == date.month() && d.day == date.day())
            names.append(QString::fromUtf16(d.name));
    return names;
}

} // namespace mireva
