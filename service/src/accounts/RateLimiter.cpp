#include "accounts/RateLimiter.h"

#include "core/Clock.h"

namespace mireva::service {

std::int64_t RateLimiter::windowStart() const {
    const auto now = clock_.nowMs();
    return now - now % limits_.windowMs;
}

bool RateLimiter::hit(db::Transaction& tx, const std::string& bucket, int limit) const {
    const auto start = windowStart();
    // Old windows are of no further use: this bucket's at once, everybody's now and then.
    tx.execute("DELETE FROM rate_counters WHERE bucket = ? AND window_start < ?", {bucket, start});
    if (++hits_ % 256 == 0) tx.execute("DELETE FROM rate_counters WHERE window_start < ?", {start});
    auto row = tx.one("INSERT INTO rate_counters (bucket, window_start, count) VALUES (?, ?, 1) "
                      "ON CONFLICT (bucket, window_start) DO UPDATE SET count = rate_counters.count + 1 "
                      "RETURNING count",
                      {bucket, start});
    return row && row->integer(0) > limit;
}

bool RateLimiter::reached(db::Transaction& tx, const std::string& bucket, int limit) const {
    auto row = tx.one("SELECT count FROM rate_counters WHERE bucket = ? AND window_start = ?", {bucket, windowStart()});
    return row && row->integer(0) >= limit;
}

} // namespace mireva::service
