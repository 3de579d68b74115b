#include "ManualClock.h"

namespace mireva {

ManualClock::ManualClock(qint64 startMs, QObject* parent)
    : Clock(parent)
    , m_now(startMs) {}

Clock::TimerId ManualClock::startTimer(int ms, bool repeat, QObject* context, std::function<void()> fn) {
    const TimerId id = ++m_lastId;
    Timer timer;
    timer.interval = std::max(0, ms);
    timer.due = m_now + timer.interval;
    timer.repeat = repeat;
    timer.guarded = context != nullptr;
    timer.context = context;
    timer.fn = std::move(fn);
    const Key key{timer.due, ++m_sequence};
    m_queue.emplace(key, id);
    m_timers.emplace(id, std::pair{key, std::move(timer)});
    return id;
}

void ManualClock::stop(TimerId id) {
    const auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    m_queue.erase(it->second.first);
    m_timers.erase(it);
}

bool ManualClock::isActive(TimerId id) const {
    return m_timers.count(id) != 0;
}

int ManualClock::pendingTimers() const {
    return static_cast<int>(m_timers.size());
}

void ManualClock::advance(qint64 ms) {
    const qint64 target = m_now + std::max<qint64>(0, ms);
    while (!m_queue.empty() && m_queue.begin()->first.first <= target) {
        const auto [key, id] = *m_queue.begin();
        m_queue.erase(m_queue.begin());
        auto node = m_timers.find(id);
        Timer& timer = node->second.second;
        m_now = std::max(m_now, key.first);

        if (timer.guarded && !timer.context) { // its owner is gone
            m_timers.erase(node);
            continue;
        }
        auto fn = timer.fn; // the callback may stop or start timers
        if (timer.repeat) {
            timer.due = m_now + std::max<qint64>(1, timer.interval);
            const Key next{timer.due, ++m_sequence};
            node->second.first = next;
            m_queue.emplace(next, id);
        } else {
            m_timers.erase(node);
        }
        fn();
    }
    m_now = target;
}

} // namespace mireva
