#pragma once

#include "sms/SmsSender.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

namespace mireva::service {

// Figures for the operator, written in the Prometheus text format: requests by route, method and
// status, a latency histogram, open event streams, SMS sent and failed, database errors. Routes
// are the router's patterns ("/api/todos/{id}/toggle"), never raw paths, so the series stay few.
class Metrics {
public:
    // Upper bounds of the latency buckets, in seconds.
    static constexpr std::array<double, 12> LatencyBuckets{0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                           0.1,   0.25,   0.5,   1,    2.5,   10};

    void countRequest(const std::string& route, const std::string& method, int status, double seconds);
    void countSms(bool sent) { (sent ? smsSent_ : smsFailed_).fetch_add(1, std::memory_order_relaxed); }
    // Read when the figures are written.
    void setOpenStreams(std::function<std::size_t()> count) { openStreams_ = std::move(count); }
    void setDatabaseErrors(std::function<std::uint64_t()> count) { databaseErrors_ = std::move(count); }

    std::string text() const;

private:
    struct Latency {
        std::array<std::uint64_t, LatencyBuckets.size()> buckets{}; // not cumulative
        std::uint64_t count = 0;
        double sum = 0;
    };
    mutable std::mutex mutex_;
    std::map<std::tuple<std::string, std::string, int>, std::uint64_t> requests_;
    Latency latency_;
    std::atomic<std::uint64_t> smsSent_{0}, smsFailed_{0};
    std::function<std::size_t()> openStreams_;
    std::function<std::uint64_t()> databaseErrors_;
};

// An SMS sender that counts what the one it wraps accepted and refused.
std::unique_ptr<SmsSender> countingSms(std::unique_ptr<SmsSender> inner, Metrics& metrics);

} // namespace mireva::service
