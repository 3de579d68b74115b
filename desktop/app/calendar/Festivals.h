#pragma once

#include "LunarCalendar.h"

#include <QDate>
#include <QStringList>

namespace mireva {

// Festivals of the traditional calendar on a lunar day, in no leap month: 春节, 元宵节, 端午节,
// 七夕, 中秋节, 重阳节, 腊八节, and 除夕 on the last day of the year (the 29th or the 30th of the
// twelfth month: whether it is the last day is the caller's to say, since only the next day tells).
QStringList lunarFestivals(const LunarDate& lunar, bool lastDayOfYear);

// Festivals and commemorative days on fixed Gregorian dates observed in China: 元旦, 情人节,
// 妇女节, 植树节, 劳动节, 青年节, 儿童节, 建党节, 建军节, 教师节, 国庆节, 平安夜, 圣诞节.
QStringList gregorianFestivals(QDate date);

} // namespace mireva
