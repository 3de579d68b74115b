#pragma once

#include <QColor>
#include <QString>

#include <array>

namespace mireva {

// One priority level as every view shows it (list, detail, calendar, widget).
struct PriorityLevel {
    QLatin1String key;       // "high", "medium", "low", "none"
    QString label;           // badge and picker text
    int weight;              // for ordering: higher first
    QLatin1String barColor;  // "#rrggbb"; empty: no bar
    QLatin1String textColor; // "#rrggbb"
    QString description;     // the picker's second line
    bool badge;              // "none" has no badge
};

// The levels from highest to lowest.
const std::array<PriorityLevel, 4>& priorityLevels();
// The level of a priority value; absent or unknown values are "none".
const PriorityLevel& priorityLevel(const QString& priority);

// The bar colour of a priority; invalid for "none".
QColor priorityBarColor(const QString& priority);
// The text colour of a priority in the light or the dark theme.
QColor priorityTextColor(const QString& priority, bool dark);

} // namespace mireva
