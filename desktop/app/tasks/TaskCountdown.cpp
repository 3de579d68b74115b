/*
 * Builds a countdown value from a task's timer fields and computes its remaining time from the
 * current time, not from a running counter. stopIfRunOut links it to the store: it pauses the
 * timer at zero and records the task as the completed timer task. parseMinutes and clockText
 * convert between the custom length field and the MM:SS display.
 */
#include "TaskCountdown.h"

#include "TodoStore.h"

namespace mireva {

std::optional<TaskCountdown> TaskCountdown::of(const Todo& todo) {
    const std::optional<qint64> duration = todo.timerDuration();
    if (!duration)
        return std::nullopt;
    TaskCountdown c;
    c.duration = *duration;
    // A task with a duration but no stored remaining time counts as having 0 seconds left.
    c.remaining = todo.timerRemaining().value_or(0);
    c.running = todo.timerIsRunning();
    c.lastStartedAt = todo.timerLastStartedAt();
    c.completed = todo.completed();
    return c;
}

qint64 TaskCountdown::secondsLeft(qint64 nowMs) const {
    if (!isTicking())
        return remaining;
    // Whole seconds elapsed; the fraction of the running second still counts as left.
    const qint64 elapsedMs = nowMs - *lastStartedAt;
    // Floor division in both directions: 1500 ms gives 1 second, and -1500 ms gives -2. A start
    // time later than now therefore adds time, and 60 seconds remaining shows 59 after 1.5 s.
    const qint64 elapsed = elapsedMs >= 0 ? elapsedMs / 1000 : -((-elapsedMs + 999) / 1000);
    return qMax<qint64>(0, remaining - elapsed);
}

QString TaskCountdown::clockText(qint64 seconds) {
    const qint64 s = qMax<qint64>(0, seconds);
    // Width 2 with zero padding: 125 seconds gives "02:05", and 6000 seconds gives "100:00".
    return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

qint64 TaskCountdown::parseMinutes(const QString& text) {
    const QString t = text.trimmed();
    qint64 minutes = 0;
    for (const QChar c : t) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        // Saturates: a length no one means, kept from overflowing.
        minutes = qMin<qint64>(minutes * 10 + (c.unicode() - '0'), MaxMinutes);
    }
    return minutes;
}

bool stopIfRunOut(TodoStore& store, const Todo& todo, qint64 nowMs) {
    const std::optional<TaskCountdown> countdown = TaskCountdown::of(todo);
    if (!countdown || !countdown->hasRunOut(nowMs))
        return false;
    // Pauses with 0 remaining, so the countdown stops ticking and later checks no longer see it as
    // run out.
    store.pauseTodoTimer(todo.id(), 0);
    store.setCompletedTimerTodo(todo);
    return true;
}

} // namespace mireva
