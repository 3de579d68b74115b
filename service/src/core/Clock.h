#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace mireva::service {

// The one source of "now" for the service: code expiry, rate-limit windows, session and
// WeChat expiry all read it, so tests move time instead of sleeping.
class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since the epoch.
    virtual std::int64_t nowMs() const = 0;
};

class SystemClock final : public Clock {
public:
    std::int64_t nowMs() const override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }
};

// A clock that moves only when told to; safe to read from the worker threads.
class ManualClock final : public Clock {
public:
    explicit ManualClock(std::int64_t startMs = 1'767'225'600'000)
        : now_(startMs) {}
    std::int64_t nowMs() const override { return now_.load(); }
    void advance(std::int64_t ms) { now_ += ms; }

private:
    std::atomic<std::int64_t> now_;
};

} // namespace mireva::service
