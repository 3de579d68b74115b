/*
 * Reads a TZif zone file into a sorted list of UTC transition moments, each with the UTC offset in
 * force after it, plus the offset used before the first. offsetAt binary-searches that list, and
 * localMs and localDate convert between a local calendar date and epoch milliseconds on top of it.
 * fixed builds a zone without transitions, whose offset never changes.
 */
#include "reminders/TimeZone.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace mireva::service {

namespace {
// Reads n bytes as a big-endian integer; 4-byte values are sign-extended through int32 so negative
// times and offsets come out right.
std::int64_t be(const unsigned char* p, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    if (n == 4) return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    return static_cast<std::int64_t>(v);
}

std::int64_t daysFromCivil(int y, unsigned m, unsigned d) {
    using namespace std::chrono;
    return sys_days{year{y} / month{m} / day{d}}.time_since_epoch().count();
}
} // namespace

TimeZone TimeZone::fixed(std::int64_t offsetSeconds) {
    TimeZone z;
    z.initial_ = offsetSeconds;
    return z;
}

TimeZone TimeZone::load(const std::string& name, const std::string& root) {
    // Names containing '..' or starting with a slash are refused, so the path stays under root.
    if (name.empty() || name.find("..") != std::string::npos || name.front() == '/') {
        throw std::invalid_argument("unknown time zone " + name);
    }
    std::ifstream in(root + "/" + name, std::ios::binary);
    std::vector<unsigned char> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto bad = [&] {
        return std::invalid_argument("unknown or unreadable time zone " + name);
    };
    // A missing file reads as empty and fails here, like a short or foreign one.
    if (f.size() < 44 || std::string(f.begin(), f.begin() + 4) != "TZif") throw bad();
    std::size_t pos = 0;
    int timeSize = 4;
    // Version 2 and later repeat the data with 64-bit times after the first block: use those.
    for (int pass = 0; pass < 2; ++pass) {
        if (pos + 44 > f.size()) throw bad();
        const unsigned char* h = f.data() + pos;
        const auto isut = be(h + 20, 4), isstd = be(h + 24, 4), leap = be(h + 28, 4), timecnt = be(h + 32, 4),
                   typecnt = be(h + 36, 4), charcnt = be(h + 40, 4);
        // Size of the data after a header: transition times, one type index per transition,
        // six-byte type records, abbreviation characters, leap records and the two indicator
        // arrays.
        const std::size_t dataSize = static_cast<std::size_t>(timecnt * timeSize + timecnt + typecnt * 6 + charcnt +
                                                              leap * (timeSize + 4) + isstd + isut);
        if (pass == 0 && h[4] >= '2') {
            pos += 44 + dataSize;
            timeSize = 8;
            continue;
        }
        if (pos + 44 + dataSize > f.size() || typecnt <= 0) throw bad();
        const unsigned char* p = h + 44;
        TimeZone z;
        std::vector<std::int64_t> types(static_cast<std::size_t>(typecnt));
        const unsigned char* times = p;
        const unsigned char* idx = p + timecnt * timeSize;
        const unsigned char* info = idx + timecnt;
        for (std::int64_t i = 0; i < typecnt; ++i) types[static_cast<std::size_t>(i)] = be(info + i * 6, 4);
        // The first type's offset applies before the first transition.
        z.initial_ = types[0];
        for (std::int64_t i = 0; i < timecnt; ++i) {
            const auto t = idx[i];
            // A type index past the table makes the file unreadable rather than reading outside
            // it.
            if (t >= typecnt) throw bad();
            z.transitions_.push_back(be(times + i * timeSize, timeSize));
            z.offsets_.push_back(types[t]);
        }
        return z;
    }
    throw bad();
}

std::int64_t TimeZone::offsetAt(std::int64_t utcSeconds) const {
    // upper_bound finds the first transition after the moment, so a transition at exactly
    // utcSeconds already applies. Example: transitions {100, 200} and t = 200 give offsets_[1].
    auto it = std::upper_bound(transitions_.begin(), transitions_.end(), utcSeconds);
    if (it == transitions_.begin()) return initial_;
    return offsets_[static_cast<std::size_t>(it - transitions_.begin() - 1)];
}

std::int64_t TimeZone::localMs(const std::string& date, int hour) const {
    int y = 0;
    unsigned m = 0, d = 0;
    if (std::sscanf(date.c_str(), "%d-%u-%u", &y, &m, &d) != 3) throw std::invalid_argument("bad date " + date);
    const std::int64_t local = daysFromCivil(y, m, d) * 86400 + hour * 3600;
    // The offset depends on the UTC moment being sought, so it is estimated from the local time
    // and corrected once with the offset at that estimate. Example: local 09:00 at +8 hours gives
    // 01:00 UTC.
    std::int64_t utc = local - offsetAt(local);
    utc = local - offsetAt(utc);
    return utc * 1000;
}

std::string TimeZone::localDate(std::int64_t utcMs) const {
    using namespace std::chrono;
    const std::int64_t s = utcMs / 1000 + offsetAt(utcMs / 1000);
    // Floors the day for moments before the epoch: s = -1 gives day -1, not day 0.
    const sys_days day{days{s >= 0 ? s / 86400 : (s - 86399) / 86400}};
    const year_month_day ymd{day};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()));
    return buf;
}

} // namespace mireva::service
