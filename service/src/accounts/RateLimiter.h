#pragma once

#include "db/Database.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace mireva::service {

class Clock;

// Limits per fixed 15-minute window. Documented in docs/api.md.
struct RateLimits {
    std::int64_t windowMs = 15 * 60 * 1000;
    int codesPerPhone = 5;            // codes sent to one phone, all purposes
    int codesPerAddress = 20;         // codes requested from one client address
    int failuresPerPhone = 10;        // failed sign-ins and code checks for one phone; beyond: throttled
    int failuresPerAddress = 30;      // the same from one client address; beyond: refused
    int registrationsPerAddress = 10; // registrations, and tries to register a taken phone
    int wechatPerAddress = 30;        // WeChat QR sessions started from one client address
    // A phone beyond failuresPerPhone: an address that failed in the window gets one try per
    // this long (an address without failures is always heard).
    std::int64_t phoneThrottleMs = 60 * 1000;
};

// Counters in the database, so that every instance on one database shares them.
class RateLimiter {
public:
    // A bucket's count in one window.
    struct Count {
        std::string bucket;
        std::int64_t windowStart = 0;
        std::int64_t value = 0;
    };

    RateLimiter(const Clock& clock, RateLimits limits)
        : clock_(clock)
        , limits_(limits) {}

    const RateLimits& limits() const { return limits_; }

    // Counts one event in the bucket's current window (limits().windowMs unless given) and
    // returns the new count, in one statement: decide on it, and parallel requests cannot all
    // see a count below the limit.
    Count add(db::Transaction& tx, const std::string& bucket, std::int64_t windowMs = 0) const;
    // Takes a counted event back (a try that succeeded is no failure).
    void takeBack(db::Transaction& tx, const Count& count) const;
    // Counts one event; true when the count now exceeds limit.
    bool hit(db::Transaction& tx, const std::string& bucket, int limit) const { return add(tx, bucket).value > limit; }
    // True when the bucket's current window already holds limit events or more.
    bool reached(db::Transaction& tx, const std::string& bucket, int limit) const;

private:
    std::int64_t windowStart(std::int64_t windowMs) const;

    const Clock& clock_;
    RateLimits limits_;
    mutable std::atomic<unsigned> hits_{0};
};

} // namespace mireva::service
