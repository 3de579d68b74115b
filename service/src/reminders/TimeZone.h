#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mireva::service {

// A time zone of the system's zoneinfo database (TZif files), enough to turn a local wall time
// into a moment. Beyond the file's last transition the last offset holds.
class TimeZone {
public:
    // Throws std::invalid_argument for an unknown or unreadable zone.
    static TimeZone load(const std::string& name, const std::string& root = "/usr/share/zoneinfo");
    static TimeZone fixed(std::int64_t offsetSeconds);

    std::int64_t offsetAt(std::int64_t utcSeconds) const;
    // The moment (ms since the epoch) of a local date (YYYY-MM-DD) at the given hour.
    std::int64_t localMs(const std::string& date, int hour) const;
    // The local date (YYYY-MM-DD) of a moment.
    std::string localDate(std::int64_t utcMs) const;

private:
    std::vector<std::int64_t> transitions_;
    std::vector<std::int64_t> offsets_; // offset after each transition
    std::int64_t initial_ = 0;
};

} // namespace mireva::service
