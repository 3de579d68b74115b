#pragma once

#include <vector>

namespace mireva::sound {

// The scheduled values of one audio parameter (a tone's gain or frequency), with the automation
// rules of Web Audio's AudioParam: a value holds from its event until the next one; an exponential
// ramp runs from the previous event's time and value to its own; before the first event the
// parameter has its default value. Times are in seconds from the moment the sound is played.
class ParamTimeline {
public:
    explicit ParamTimeline(double defaultValue)
        : m_default(defaultValue) {}

    ParamTimeline& setValueAtTime(double value, double time);
    // value must be non-zero. A ramp that is the first event starts at time 0 from the default.
    // A ramp between values of opposite signs (or from 0) holds the previous value until it ends,
    // as Web Audio does.
    ParamTimeline& exponentialRampToValueAtTime(double value, double time);

    double valueAt(double time) const;

private:
    enum class Kind { SetValue, ExponentialRamp };
    struct Event {
        Kind kind;
        double value;
        double time;
    };
    void insert(Event event);

    double m_default;
    std::vector<Event> m_events; // by time; events at equal times keep their order of scheduling
};

} // namespace mireva::sound
