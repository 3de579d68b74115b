/*
 * Pure functions that turn the task list and the focus history into the profile's figures.
 * profileFigures walks the tasks once and fills the today, week and all counts together, then
 * derives each rate through completionRate. rangeFigures and ProfileFigures::of pick one range out
 * of that result. lastSevenDaysFocus turns the day-keyed focus history into seven chart bars.
 */
#include "ProfileStatistics.h"

#include <cmath>

namespace mireva {

// The match is exact and case-sensitive, so "Today", an empty key or any unknown key falls through
// to All.
StatsRange statsRangeFromKey(const QString& key) {
    if (key == QLatin1String("today"))
        return StatsRange::Today;
    if (key == QLatin1String("week"))
        return StatsRange::Week;
    return StatsRange::All;
}

// All leaves the switch and reaches the final return, so this round-trips with statsRangeFromKey
// for all three ranges.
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
    // Adding 0.5 before flooring rounds halves up: 1 of 8 gives 12.5 + 0.5 = 13, and 1 of 3 gives
    // 33.33 + 0.5, which floors to 33.
    return static_cast<int>(std::floor(static_cast<double>(completed) * 100.0 / total + 0.5));
}

QDateTime weekStart(QDate day) {
    // dayOfWeek runs from Monday = 1 to Sunday = 7. A Sunday moves back 1 - 7 = -6 days, and a
    // Wednesday moves back 1 - 3 = -2 days.
    return QDateTime(day.addDays(1 - day.dayOfWeek()), QTime(0, 0));
}

const RangeFigures& ProfileFigures::of(StatsRange range) const {
    switch (range) {
    case StatsRange::Today:
        return today;
    case StatsRange::Week:
        return week;
    case StatsRange::All:
        break;
    }
    return all;
}

ProfileFigures profileFigures(const QList<Todo>& todos, const QDateTime& now) {
    const QDate day = now.date();
    const qint64 todayFrom = QDateTime(day, QTime(0, 0)).toMSecsSinceEpoch();
    // Today is the half-open span from this midnight up to, but not including, the next one.
    const qint64 todayUntil = QDateTime(day.addDays(1), QTime(0, 0)).toMSecsSinceEpoch();
    const qint64 weekFrom = weekStart(day).toMSecsSinceEpoch(); // the week has no end
    ProfileFigures f;
    f.all.total = static_cast<int>(todos.size());
    for (const Todo& todo : todos) {
        const qint64 created = todo.createdAt();
        const bool completed = todo.completed();
        // The completion time is read only for completed tasks, so an open task never counts as
        // done in a range.
        const std::optional<qint64> completedAt = completed ? todo.completedAt() : std::nullopt;
        const bool doneToday = completedAt && *completedAt >= todayFrom && *completedAt < todayUntil;
        const bool doneThisWeek = completedAt && *completedAt >= weekFrom;
        f.all.completed += completed ? 1 : 0;
        // A task belongs to today if it was created today or completed today. For example, one
        // created yesterday and completed this morning adds 1 to both total and completed.
        if (doneToday || (created >= todayFrom && created < todayUntil)) {
            ++f.today.total;
            f.today.completed += doneToday ? 1 : 0;
        }
        // The week has only a lower bound, so any creation or completion time from Monday 00:00
        // onward falls into it.
        if (doneThisWeek || created >= weekFrom) {
            ++f.week.total;
            f.week.completed += doneThisWeek ? 1 : 0;
        }
    }
    // Rates are derived only after every task has been counted.
    for (RangeFigures* r : {&f.today, &f.week, &f.all})
        r->rate = completionRate(r->completed, r->total);
    return f;
}

RangeFigures rangeFigures(const QList<Todo>& todos, StatsRange range, const QDateTime& now) {
    return profileFigures(todos, now).of(range);
}

QList<FocusDayBar> lastSevenDaysFocus(const QMap<QString, FocusDay>& history, qint64 nowMs) {
    constexpr qint64 DayMs = 24LL * 60 * 60 * 1000;
    QList<FocusDayBar> bars;
    bars.reserve(7);
    for (int n = 6; n >= 0; --n) {
        const QDate day = QDateTime::fromMSecsSinceEpoch(nowMs - n * DayMs).date();
        const auto entry = history.constFind(day.toString(QStringLiteral("yyyy-MM-dd")));
        // Labels are month/day without zero padding, for example "3/7". The lookup key uses the
        // zero-padded yyyy-MM-dd form of the same local date.
        bars.append({QStringLiteral("%1/%2").arg(day.month()).arg(day.day()),
                     entry == history.constEnd() ? 0 : entry->minutes});
    }
    return bars;
}

} // namespace mireva
