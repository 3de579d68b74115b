#pragma once

#include "http/StreamSink.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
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
    // A place held for one stream; given back when destroyed.
    class Slot {
    public:
        ~Slot();
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;

    private:
        friend class EventHub;
        Slot(EventHub& hub, std::int64_t user, std::uint64_t id)
            : hub_(hub)
            , user_(user)
            , id_(id) {}
        EventHub& hub_;
        std::int64_t user_;
        std::uint64_t id_;
    };

    explicit EventHub(std::string postgresUrl = {});
    ~EventHub();
    EventHub(const EventHub&) = delete;
    EventHub& operator=(const EventHub&) = delete;

    // Holds a place for one more stream of the user's session, or nothing when the user holds
    // `limit` places already. Counting and taking are one step, so streams opened in parallel
    // cannot pass the limit. Keep the slot for as long as the stream is open.
    std::shared_ptr<Slot> reserve(std::int64_t user, const std::string& session, std::size_t limit);
    // The stream that holds the slot receives the user's events from now on; it is ended at once
    // when its session ended in the meantime.
    void attach(const Slot& slot, std::weak_ptr<StreamSink> sink);
    // Ends the streams of one session of the user, or of all of them when session is empty, on
    // every instance.
    void endSessions(std::int64_t user, const std::string& session = {});
    // Told when another instance ended sessions (one session, or every one for an empty key).
    void onSessionsEndedElsewhere(std::function<void(std::int64_t user, const std::string& session)> handler);

    // Call after the change is committed: a client that fetches at once must see it. Never
    // throws: the change stands whatever happens to its announcement.
    void publish(const std::vector<Event>& events) noexcept;
    std::size_t streamCount() const;
    std::size_t streamsOf(std::int64_t user) const;
    // True once the cross-instance listener is listening (always true without PostgreSQL).
    bool listening() const { return listening_.load(); }

private:
    struct Stream {
        std::string session;
        std::weak_ptr<StreamSink> sink;
        bool ended = false;
    };
    // The open streams of one user, grouped by the transport that writes them.
    using Targets = std::vector<std::pair<StreamTransport*, std::shared_ptr<const StreamSinks>>>;
    struct UserStreams {
        std::unordered_map<std::uint64_t, Stream> bySlot;
        // The streams an event goes to, built on the first event after a stream came or went, so
        // that an event to many streams takes no step per stream here.
        std::shared_ptr<const Targets> targets;
    };

    void release(std::int64_t user, std::uint64_t slot);
    std::shared_ptr<const Targets> targetsOf(std::int64_t user);
    void deliverLocal(std::int64_t user, const std::shared_ptr<const std::string>& frame);
    void endLocal(std::int64_t user, const std::string& session);
    void notifyOthers(const nlohmann::json& message);
    void listen();

    std::string pgUrl_;
    std::string instance_;
    std::string channel_;
    mutable std::mutex mutex_;
    std::unordered_map<std::int64_t, UserStreams> users_;
    std::size_t streamCount_ = 0;
    std::uint64_t nextSlot_ = 0;
    std::function<void(std::int64_t, const std::string&)> endedElsewhere_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> listening_{false};
    std::thread listener_;
    struct Publisher;
    std::unique_ptr<Publisher> publisher_;
};

} // namespace mireva::service
