/*
 * Keeps one parameter's automation events sorted by time and evaluates the parameter at any
 * moment. The value holds at the last event reached, or moves exponentially toward the next event
 * when that event is a ramp.
 */
#include "ParamTimeline.h"

#include <algorithm>
#include <cmath>

namespace mireva::sound {

ParamTimeline& ParamTimeline::setValueAtTime(double value, double time) {
    insert({Kind::SetValue, value, time});
    return *this;
}

ParamTimeline& ParamTimeline::exponentialRampToValueAtTime(double value, double time) {
    insert({Kind::ExponentialRamp, value, time});
    return *this;
}

void ParamTimeline::insert(Event event) {
    // upper_bound places an event after any others with the same time, so ties keep their call
    // order.
    const auto at = std::upper_bound(m_events.begin(), m_events.end(), event.time,
                                     [](double time, const Event& e) { return time < e.time; });
    m_events.insert(at, event);
}

double ParamTimeline::valueAt(double time) const {
    const auto next = std::upper_bound(m_events.begin(), m_events.end(), time,
                                       [](double t, const Event& e) { return t < e.time; });
    // Only the upcoming event decides whether the value is ramping.
    if (next != m_events.end() && next->kind == Kind::ExponentialRamp) {
        const bool first = next == m_events.begin();
        const double t0 = first ? 0.0 : std::prev(next)->time;
        const double v0 = first ? m_default : std::prev(next)->value;
        const double v1 = next->value;
        // When no exponential curve fits (a zero start, a sign change, or a zero-length span), the
        // start value is held.
        if (time < t0 || next->time <= t0 || v0 == 0.0 || (v0 < 0.0) != (v1 < 0.0))
            return v0;
        // For a gain of 0.3 at 0 ramping to 0.001 at 0.6, time 0.3 gives 0.3 × (0.001/0.3)^0.5 ≈
        // 0.0173.
        return v0 * std::pow(v1 / v0, (time - t0) / (next->time - t0));
    }
    if (next == m_events.begin())
        return m_default;
    // Exactly at an event's time, or after the last event, that event's value holds.
    return std::prev(next)->value;
}

} // namespace mireva::sound
