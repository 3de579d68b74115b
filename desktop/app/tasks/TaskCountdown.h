#pragma once

#include "Todo.h"

#include <QMetaType>
#include <QString>

#include <optional>

namespace mireva {

class TodoStore;

// A task's countdown as its record holds it. The seconds left are computed from the
// timestamps at the moment asked, so a countdown keeps running while nothing shows it and
// while the program is closed; nothing counts it down in the background.
struct TaskCountdown {
    qint64 duration = 0;  // seconds
    qint64 remaining = 0; // seconds left at the last set or pause
    bool running = false;
    std::optional<qint64> lastStartedAt; // ms
    bool completed = false;              // the task is completed: the display freezes

    // None when the task has no countdown.
    static std::optional<TaskCountdown> of(const Todo& todo);

    // Ticking: running, started at a known moment, on an open task.
    bool isTicking() const { return running && lastStartedAt && !completed; }
    qint64 secondsLeft(qint64 nowMs) const;
    bool isFinished(qint64 nowMs) const { return secondsLeft(nowMs) <= 0; }
    // Ticking, yet no time left: the control that sees this stops it and announces it.
    bool hasRunOut(qint64 nowMs) const { return isTicking() && secondsLeft(nowMs) <= 0; }

    // MM:SS; the minutes take three digits from 100 on.
    static QString clockText(qint64 seconds);
    // The longest length that still counts in int seconds.
    static constexpr qint64 MaxMinutes = 2147483647 / 60;
    // The minutes typed into the custom length field: the leading digits as a whole number
    // (0 when the text does not begin with a digit), at most MaxMinutes.
    static qint64 parseMinutes(const QString& text);

    friend bool operator==(const TaskCountdown&, const TaskCountdown&) = default;
};

// What a countdown control does when it finds the countdown run out: stops it at 0 and
// leaves a copy of the task as the pending announcement. Answers whether it had run out.
bool stopIfRunOut(TodoStore& store, const Todo& todo, qint64 nowMs);

} // namespace mireva

Q_DECLARE_METATYPE(mireva::TaskCountdown)
