#include "ProfileStatistics.h"

#include <cmath>

namespace mireva {

StatsRange statsRangeFromKey(const QString& key) {
    if (key == QLatin1String("today"))
        return StatsRange::Today;
    if (key == QLatin1String("week"))
        return StatsRange::Week;
    return StatsRange::All;
}

QString statsRangeKey(StatsRange range) {
    switch (range) {
    case StatsRange::Today:
        return QStringLiteral("today");
    case StatsRange::Week:
        return QStringLiteral("week");
    case StatsRange::All:
        break;
    }
    return QStringLiteral("all");
}

int completionRate(int completed, int total) {
    if (total <= 0)
        return 0;
    return static_cast<int>(std::floor(static_cast<double>(completed) * 100.0 / total + 0.5));
}

QDateTime weekStart(QDate day) {
    return QDateTime(day.addDays(1 - day.dayOfWeek()), QTime(0, 0));
}

RangeFigures rangeFigures(const QList<Todo>& todos, StatsRange range, const QDateTime& now) {
    RangeFigures figures;
    if (range == StatsRange::All) {
        figures.total = static_cast<int>(todos.size());
        for (const Todo& todo : todos)
            figures.completed += todo.completed() ? 1 : 0;
        figures.rate = completionRate(figures.completed, figures.total);
        return figures;
    }
    // A time counts from `from` up to (not including) `until`; the week has no end.
    const QDate today = now.date();
    const qint64 from = range == StatsRange::Today ? QDateTime(today, QTime(0, 0)).toMSecsSinceEpoch()
                                                   : weekStart(today).toMSecsSinceEpoch();
    const qint64 until = range == StatsRange::Today
                             ? QDateTime(today.addDays(1), QTime(0, 0)).toMSecsSinceEpoch()
                             : std::numeric_limits<qint64>::max();
    const auto inRange = [from, until](qint64 ms) {
        return ms >= from && ms < until;
    };
    for (const Todo& todo : todos) {
        const bool completed = todo.completed();
        const std::optional<qint64> completedAt = completed ? todo.completedAt() : std::nullopt;
        const bool completedInRange = completedAt && inRange(*completedAt);
        if (!completedInRange && !inRange(todo.createdAt()))
            continue;
        ++figures.total;
        if (completedInRange)
            ++figures.completed;
    }
    figures.rate = completionRate(figures.completed, figures.total);
    return figures;
}

QList<FocusDayBar> lastSevenDaysFocus(const QMap<QString, FocusDay>& history, qint64 nowMs) {
    constexpr qint64 DayMs = 24LL * 60 * 60 * 1000;
    QList<FocusDayBar> bars;
    bars.reserve(7);
    for (int n = 6; n >= 0; --n) {
        const QDate day = QDateTime::fromMSecsSinceEpoch(nowMs - n * DayMs).date();
        const auto entry = history.constFind(day.toString(QStringLiteral("yyyy-MM-dd")));
        bars.append({QStringLiteral("%1/%2").arg(day.month()).arg(day.day()),
                     entry == history.constEnd() ? 0 : entry->minutes});
    }
    return bars;
}

} // namespace mireva
