/*
 * Keeps per-bucket event counts in the rate_counters table, one row per bucket and fixed window,
 * where windows start at multiples of their length on the clock. add prunes stale rows, then
 * increments and reads the count in one upsert. takeBack undoes one event in the window it was
 * counted in, and reached only reads. Every call runs inside the caller's transaction.
 */
#include "accounts/RateLimiter.h"

#include "core/Clock.h"

namespace mireva::service {

std::int64_t RateLimiter::windowStart(std::int64_t windowMs) const {
    const auto now = clock_.nowMs();
    // Rounds now down to a window boundary: with a 900,000 ms window, a now of 1,000,500 gives
    // 900,000.
    return now - now % windowMs;
}

RateLimiter::Count RateLimiter::add(db::Transaction& tx, const std::string& bucket, std::int64_t windowMs) const {
    // A windowMs of zero or less falls back to the configured window.
    const auto start = windowStart(windowMs > 0 ? windowMs : limits_.windowMs);
    // Old windows are of no further use: this bucket's at once, everybody's now and then.
    tx.execute("DELETE FROM rate_counters WHERE bucket = ? AND window_start < ?", {bucket, start});
    // Every 256th add across threads, since hits_ is atomic, also clears rows of all buckets older
    // than the default window, so idle buckets do not pile up.
    if (++hits_ % 256 == 0) {
        tx.execute("DELETE FROM rate_counters WHERE window_start < ?", {windowStart(limits_.windowMs)});
    }
    auto row = tx.one("INSERT INTO rate_counters (bucket, window_start, count) VALUES (?, ?, 1) "
                      "ON CONFLICT (bucket, window_start) DO UPDATE SET count = rate_counters.count + 1 "
                      "RETURNING count",
                      {bucket, start});
    // Zero when the upsert returned no row.
    return {bucket, start, row ? row->integer(0) : 0};
}

void RateLimiter::takeBack(db::Transaction& tx, const Count& count) const {
    // Aims at the stored window, so nothing changes once that row is pruned, and the count > 0
    // test keeps it from going negative.
    tx.execute("UPDATE rate_counters SET count = count - 1 WHERE bucket = ? AND window_start = ? AND count > 0",
               {count.bucket, count.windowStart});
}

bool RateLimiter::reached(db::Transaction& tx, const std::string& bucket, int limit) const {
    // Only the default window is read, and nothing is counted.
    auto row = tx.one("SELECT count FROM rate_counters WHERE bucket = ? AND window_start = ?",
                      {bucket, windowStart(limits_.windowMs)});
    return row && row->integer(0) >= limit;
}

} // namespace mireva::service
