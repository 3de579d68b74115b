/*
 * Holds the fixed table of four task priority levels, highest first, and derives every priority
 * colour from it. A lookup is a linear scan by key that falls back to the table's last entry, so
 * the colour helpers return a value for any input. A level with an empty bar colour gives an
 * invalid bar colour. In the dark theme, the bar colour replaces the text colour wherever a bar
 * exists.
 */
#include "Priority.h"

namespace mireva {

const std::array<PriorityLevel, 4>& priorityLevels() {
    // A function-local static, so the table is built once on first use. Its order, highest first,
    // is the order the pickers show.
    static const std::array<PriorityLevel, 4> levels{{
        {QLatin1String("high"), QStringLiteral("紧急"), 3, QLatin1String("#fb2c36"), QLatin1String("#e40016"),
         QStringLiteral("最高优先"), true},
        {QLatin1String("medium"), QStringLiteral("中等"), 2, QLatin1String("#ff8b1f"),
         QLatin1String("#ec5600"), QStringLiteral("一般优先"), true},
        {QLatin1String("low"), QStringLiteral("较低"), 1, QLatin1String("#56a2ff"), QLatin1String("#155dfc"),
         QStringLiteral("可以延后"), true},
        // Grey text; no bar and no badge.
        {QLatin1String("none"), QStringLiteral("无"), 0, QLatin1String(""), QLatin1String("#6a7282"),
         QStringLiteral("未设优先"), false},
    }};
    return levels;
}

const PriorityLevel& priorityLevel(const QString& priority) {
    for (const PriorityLevel& level : priorityLevels())
        if (level.key == priority)
            return level;
    // The fallback relies on the "none" entry staying last in the table.
    return priorityLevels().back();
}

QColor priorityBarColor(const QString& priority) {
    const PriorityLevel& level = priorityLevel(priority);
    // A default QColor is invalid, which is how callers can tell that no bar is drawn.
    return level.barColor.isEmpty() ? QColor() : QColor(QString(level.barColor));
}

QColor priorityTextColor(const QString& priority, bool dark) {
    const PriorityLevel& level = priorityLevel(priority);
    // The text colours are made for light backgrounds; in the dark theme the bar colour reads better.
    if (dark && !level.barColor.isEmpty())
        return QColor(QString(level.barColor));
    // Reached in the light theme, and in the dark theme for "none", whose bar colour is empty.
    return QColor(QString(level.textColor));
}

} // namespace mireva
