#pragma once

#include <QDate>
#include <QDateTime>
#include <QObject>

#include <functional>

namespace mireva {

// The one source of "now" and of timers for the application code. Views and stores
// never call QDateTime::currentMSecsSinceEpoch() or QTimer themselves, so tests can
// drive time with ManualClock.
class Clock : public QObject {
    Q_OBJECT
public:
    using TimerId = int;
    static constexpr TimerId NoTimer = 0;

    using QObject::QObject;
    ~Clock() override = default;

    // Milliseconds since the epoch.
    virtual qint64 nowMs() const = 0;

    QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(nowMs()); }
    // The local calendar day.
    QDate today() const { return now().date(); }

    // Runs fn once after ms milliseconds. The timer dies with context.
    TimerId singleShot(int ms, QObject* context, std::function<void()> fn) {
        return startTimer(ms, false, context, std::move(fn));
    }
    // Runs fn every ms milliseconds until stopped. The timer dies with context.
    TimerId repeating(int ms, QObject* context, std::function<void()> fn) {
        return startTimer(ms, true, context, std::move(fn));
    }
    // Stops a pending timer; unknown or finished ids are ignored.
    virtual void stop(TimerId id) = 0;
    virtual bool isActive(TimerId id) const = 0;

protected:
    virtual TimerId startTimer(int ms, bool repeat, QObject* context, std::function<void()> fn) = 0;
};

} // namespace mireva
