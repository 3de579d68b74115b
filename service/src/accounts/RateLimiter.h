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
    int codesPerPhone = 5;       // codes sent to one phone, all purposes
    int codesPerAddress = 20;    // codes requested from one client address
    int failuresPerPhone = 10;   // failed sign-ins and code checks for one phone
    int failuresPerAddress = 30; // the same, from one client address
    int registrationsPerAddress = 10;
    int wechatPerAddress = 30; // WeChat QR sessions started from one client address
};

// Counters in the database, so that every instance on one database shares them.
class RateLimiter {
public:
    RateLimiter(const Clock& clock, RateLimits limits)
        : clock_(clock)
        , limits_(limits) {}

    const RateLimits& limits() const { return limits_; }

    // Counts one event in the bucket's current window; true when the count now exceeds limit.
    bool hit(db::Transaction& tx, const std::string& bucket, int limit) const;
    // True when the bucket's current window already holds limit events or more.
    bool reached(db::Transaction& tx, const std::string& bucket, int limit) const;

private:
    std::int64_t windowStart() const;

    const Clock& clock_;
    RateLimits limits_;
    mutable std::atomic<unsigned> hits_{0};
};

} // namespace mireva::service
