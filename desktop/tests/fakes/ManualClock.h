#pragma once

#include "core/Clock.h"

#include <QPointer>

#include <map>

namespace mireva {

// A clock that only moves when told. advance() fires every timer that falls due,
// in due order (ties in start order), moving "now" to each timer's due time first.
class ManualClock final : public Clock {
    Q_OBJECT
public:
    explicit ManualClock(qint64 startMs = 1'767'225'600'000, QObject* parent = nullptr); // 2026-01-01 UTC

    qint64 nowMs() const override { return m_now; }
    void setNow(qint64 ms) { m_now = ms; }
    void setNow(const QDateTime& t) { m_now = t.toMSecsSinceEpoch(); }

    void advance(qint64 ms);
    // Fires what is due now without moving time (a zero-delay timer, for instance).
    void runDue() { advance(0); }

    void stop(TimerId id) override;
    bool isActive(TimerId id) const override;
    int pendingTimers() const;

protected:
    TimerId startTimer(int ms, bool repeat, QObject* context, std::function<void()> fn) override;

private:
    struct Timer {
        qint64 due = 0;
        qint64 interval = 0;
        bool repeat = false;
        bool guarded = false;
        QPointer<QObject> context;
        std::function<void()> fn;
    };
    using Key = std::pair<qint64, quint64>; // due time, start sequence

    qint64 m_now;
    quint64 m_sequence = 0;
    TimerId m_lastId = NoTimer;
    std::map<Key, TimerId> m_queue;
    std::map<TimerId, std::pair<Key, Timer>> m_timers;
};

} // namespace mireva
