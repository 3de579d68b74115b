#pragma once

#include "Clock.h"

#include <QHash>
#include <QPointer>

class QTimer;

namespace mireva {

// Wall-clock time and QTimer-based timers.
class RealClock final : public Clock {
    Q_OBJECT
public:
    using Clock::Clock;
    ~RealClock() override;

    qint64 nowMs() const override;
    void stop(TimerId id) override;
    bool isActive(TimerId id) const override;

protected:
    TimerId startTimer(int ms, bool repeat, QObject* context, std::function<void()> fn) override;

private:
    QHash<TimerId, QPointer<QTimer>> m_timers;
    TimerId m_lastId = NoTimer;
};

} // namespace mireva
