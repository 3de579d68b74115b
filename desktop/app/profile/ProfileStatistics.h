#pragma once

#include "ChartFigures.h"
#include "focus/FocusStore.h"
#include "tasks/Todo.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

namespace mireva {

// The span the profile's task figures cover.
enum class StatsRange { Today, Week, All };

// "today", "week", "all"; anything else is "all".
StatsRange statsRangeFromKey(const QString& key);
QString statsRangeKey(StatsRange range);

// The figures of every range, from one pass over the tasks.
struct ProfileFigures {
    RangeFigures today;
    RangeFigures week;
    RangeFigures all;

    const RangeFigures& of(StatsRange range) const;
};

// Today and this week are local time; a week starts on Monday 00:00, so a Sunday belongs
// to the week of the Monday before it. "all" counts every completed task, also one that
// never recorded when it was completed.
ProfileFigures profileFigures(const QList<Todo>& todos, const QDateTime& now);
RangeFigures rangeFigures(const QList<Todo>& todos, StatsRange range, const QDateTime& now);

// completed / total as a whole percent, halves rounded up; 0 without tasks.
int completionRate(int completed, int total);

// The Monday 00:00 local time of the week that holds day.
QDateTime weekStart(QDate day);

// The seven days up to now, oldest first: each the moment n × 24 hours before now, for
// n = 6 … 0, with the minutes of its local date in history (0 when it has none).
QList<FocusDayBar> lastSevenDaysFocus(const QMap<QString, FocusDay>& history, qint64 nowMs);

} // namespace mireva
