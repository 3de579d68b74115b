/*
 * Turns the counters Metrics gathers into the Prometheus text format. countRequest files each
 * answer by route, method and status and into a latency histogram, all under one mutex. SMS counts
 * are atomics, and open streams and database errors come from callbacks read only when text()
 * runs. countingSms wraps an SmsSender so that each send is counted as sent or failed.
 */
#include "metrics/Metrics.h"

#include <charconv>

namespace mireva::service {

namespace {

// A label value in the text format: backslash, double quote and line feed escaped.
std::string labelValue(const std::string& value) {
    // For example, a"b becomes a\"b, and a line feed becomes the two characters \n.
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        // The backslash goes in first; the character itself is appended below.
        if (c == '\\' || c == '"') out.push_back('\\');
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out.push_back(c);
    }
    return out;
}

// The shortest text that reads back as the same value ("0.005", not "0.0050000000000000001").
std::string number(double value) {
    char text[32];
    // The shortest form of any double fits well within 32 characters; should to_chars still fail,
    // the sample reads NaN.
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? std::string(text, end) : std::string("NaN");
}

void family(std::string& out, const char* name, const char* type, const char* help) {
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

class CountingSms final : public SmsSender {
public:
    CountingSms(std::unique_ptr<SmsSender> inner, Metrics& metrics)
        : inner_(std::move(inner))
        , metrics_(metrics) {}
    // A failure is counted and then rethrown, so the caller still sees the error; success is
    // counted only once the inner send returned.
    void send(const SmsMessage& message) override {
        try {
            inner_->send(message);
        } catch (...) {
            metrics_.countSms(false);
            throw;
        }
        metrics_.countSms(true);
    }

private:
    std::unique_ptr<SmsSender> inner_;
    Metrics& metrics_;
};

} // namespace

void Metrics::countRequest(const std::string& route, const std::string& method, int status, double seconds) {
    std::lock_guard lock(mutex_);
    ++requests_[{route, method, status}];
    // Finds the first bound not below seconds: 0.003 passes 0.001 and 0.0025 and lands in bucket 2
    // (0.005). Above 10 it fits no bucket and reaches only the count and sum, i.e. the +Inf
    // bucket.
    std::size_t bucket = 0;
    while (bucket < LatencyBuckets.size() && seconds > LatencyBuckets[bucket]) ++bucket;
    if (bucket < LatencyBuckets.size()) ++latency_.buckets[bucket];
    ++latency_.count;
    latency_.sum += seconds;
}

std::string Metrics::text() const {
    std::string out;
    {
        std::lock_guard lock(mutex_);
        family(out, "mireva_http_requests_total", "counter", "Requests answered, by route, method and status.");
        for (const auto& [key, count] : requests_) {
            const auto& [route, method, status] = key;
            out += "mireva_http_requests_total{route=\"" + labelValue(route) + "\",method=\"" + labelValue(method) +
                   "\",status=\"" + std::to_string(status) + "\"} " + std::to_string(count) + "\n";
        }
        family(out, "mireva_http_request_duration_seconds", "histogram",
               "Time from a request's arrival at its handler to its answer, before sending.");
        // Buckets are stored per interval and summed here, because the format wants each bucket to
        // include all smaller ones.
        std::uint64_t cumulative = 0;
        for (std::size_t i = 0; i < LatencyBuckets.size(); ++i) {
            cumulative += latency_.buckets[i];
            out += "mireva_http_request_duration_seconds_bucket{le=\"" + number(LatencyBuckets[i]) + "\"} " +
                   std::to_string(cumulative) + "\n";
        }
        out += "mireva_http_request_duration_seconds_bucket{le=\"+Inf\"} " + std::to_string(latency_.count) + "\n";
        out += "mireva_http_request_duration_seconds_sum " + number(latency_.sum) + "\n";
        out += "mireva_http_request_duration_seconds_count " + std::to_string(latency_.count) + "\n";
    }
    // Outside the lock: atomics and callbacks need no mutex, and an unset callback yields 0.
    family(out, "mireva_event_streams_open", "gauge", "Event streams open on this instance.");
    out += "mireva_event_streams_open " + std::to_string(openStreams_ ? openStreams_() : 0) + "\n";
    family(out, "mireva_sms_sent_total", "counter", "Text messages the SMS back end accepted.");
    out += "mireva_sms_sent_total " + std::to_string(smsSent_.load()) + "\n";
    family(out, "mireva_sms_failed_total", "counter", "Text messages the SMS back end refused or never took.");
    out += "mireva_sms_failed_total " + std::to_string(smsFailed_.load()) + "\n";
    family(out, "mireva_database_errors_total", "counter",
           "Failed database statements and connections (constraint refusals not counted).");
    out += "mireva_database_errors_total " + std::to_string(databaseErrors_ ? databaseErrors_() : 0) + "\n";
    return out;
}

std::unique_ptr<SmsSender> countingSms(std::unique_ptr<SmsSender> inner, Metrics& metrics) {
    // The wrapper keeps a reference to metrics, so metrics must outlive it.
    return std::make_unique<CountingSms>(std::move(inner), metrics);
}

} // namespace mireva::service
