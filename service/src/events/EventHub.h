#pragma once

#include "http/StreamSink.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mireva::service {

// An event for every open stream of one user.
struct Event {
    std::int64_t user = 0;
    std::string name; // "" for the default message
    nlohmann::json data;
};

// The server-sent-events wire form of one message.
std::string sseFrame(const std::string& name, const nlohmann::json& data);

// The open streams of this instance by user. With a PostgreSQL URL, events also travel to and
// from the other instances on that database through LISTEN/NOTIFY.
class EventHub {
public:
    explicit EventHub(std::string postgresUrl = {});
    ~EventHub();
    EventHub(const EventHub&) = delete;
    EventHub& operator=(const EventHub&) = delete;

    void subscribe(std::int64_t user, std::weak_ptr<StreamSink> sink);
    // Call after the change is committed: a client that fetches at once must see it.
    void publish(const std::vector<Event>& events);
    std::size_t streamCount() const;
    std::size_t streamsOf(std::int64_t user) const;
    // True once the cross-instance listener is listening (always true without PostgreSQL).
    bool listening() const { return listening_.load(); }

private:
    void deliverLocal(std::int64_t user, const std::shared_ptr<const std::string>& frame);
    void listen();

    std::string pgUrl_;
    std::string instance_;
    std::string channel_;
    mutable std::mutex mutex_;
    std::multimap<std::int64_t, std::weak_ptr<StreamSink>> sinks_;
    std::size_t sinceSweep_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> listening_{false};
    std::thread listener_;
    struct Publisher;
    std::unique_ptr<Publisher> publisher_;
};

} // namespace mireva::service
