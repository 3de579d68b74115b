#include "RealClock.h"

#include <QTimer>

namespace mireva {

RealClock::~RealClock() {
    for (const auto& timer : std::as_const(m_timers))
        delete timer.data();
}

qint64 RealClock::nowMs() const {
    return QDateTime::currentMSecsSinceEpoch();
}

Clock::TimerId RealClock::startTimer(int ms, bool repeat, QObject* context, std::function<void()> fn) {
    const TimerId id = ++m_lastId;
    // Parented to the context so the timer dies with it; the map only keeps a guarded pointer.
    auto* timer = new QTimer(context ? context : this);
    timer->setSingleShot(!repeat);
    timer->setTimerType(Qt::PreciseTimer);
    m_timers.insert(id, timer);
    connect(timer, &QObject::destroyed, this, [this, id] { m_timers.remove(id); });
    connect(timer, &QTimer::timeout, timer, [this, id, repeat, timer, fn = std::move(fn)] {
        if (!repeat) {
            m_timers.remove(id);
            timer->deleteLater();
        }
        fn();
    });
    timer->start(std::max(0, ms));
    return id;
}

void RealClock::stop(TimerId id) {
    if (auto timer = m_timers.take(id)) {
        timer->stop();
        timer->deleteLater();
    }
}

bool RealClock::isActive(TimerId id) const {
    const auto timer = m_timers.value(id);
    return timer && timer->isActive();
}

} // namespace mireva
