/*
 * Tracks the open event streams of each user on this instance and delivers server-sent-event
 * frames to them. Each stream holds a Slot from reserve(); attach() links it to a sink, and
 * release() drops it when the Slot is destroyed. publish() formats each event once, hands it to
 * the user's transports, and, when a PostgreSQL URL was given, sends it through NOTIFY on a
 * per-schema channel. A listener thread on a second connection receives other instances' messages
 * and replays them locally, skipping those tagged with this instance's id. The user map and its
 * cached target lists are guarded by mutex_, and sinks are written or ended outside that lock.
 */
#include "events/EventHub.h"

#include "core/Crypto.h"

#include <libpq-fe.h>
#include <poll.h>
#include <spdlog/spdlog.h>

#include <chrono>

namespace mireva::service {

// Example: name "x" with data {"a":1} gives "event: x\ndata: {\"a\":1}\n\n". The blank line ends
// the message.
std::string sseFrame(const std::string& name, const nlohmann::json& data) {
    std::string frame;
    if (!name.empty()) frame = "event: " + name + "\n";
    // dump() escapes line breaks, so the data is always one line; text that is not UTF-8 (a
    // name stored before input was checked) is sent with replacement characters.
    frame += "data: " + data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n\n";
    return frame;
}

namespace {
// NOTIFY payloads must stay below 8000 bytes.
constexpr std::size_t MaxPayload = 7900;

PGconn* connectPg(const std::string& url) {
    PGconn* c = PQconnectdb(url.c_str());
    if (PQstatus(c) != CONNECTION_OK) {
        spdlog::warn("event listener cannot connect to PostgreSQL: {}", PQerrorMessage(c));
        PQfinish(c);
        return nullptr;
    }
    return c;
}

bool exec(PGconn* c, const std::string& sql) {
    PGresult* r = PQexec(c, sql.c_str());
    // Treats both statement-style and row-returning results as success, so the helper serves
    // LISTEN as well as SELECT.
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    PQclear(r);
    return ok;
}
} // namespace

struct EventHub::Publisher {
    std::mutex mutex;
    PGconn* conn = nullptr;
    PGconn* listenConn = nullptr; // handed to the listener thread
    ~Publisher() {
        if (conn) PQfinish(conn);
        if (listenConn) PQfinish(listenConn);
    }
};

EventHub::EventHub(std::string postgresUrl)
    : pgUrl_(std::move(postgresUrl))
    , instance_(crypto::randomId()) {
    // Without a URL, the hub works on this instance only. There is no publisher and no listener
    // thread, and notifyOthers returns at once.
    if (pgUrl_.empty()) {
        listening_ = true;
        return;
    }
    publisher_ = std::make_unique<Publisher>();
    publisher_->conn = connectPg(pgUrl_);
    if (!publisher_->conn) throw std::runtime_error("cannot connect to PostgreSQL for events");
    // One channel per schema: deployments (and tests) sharing a database stay apart.
    PGresult* r = PQexec(publisher_->conn, "SELECT current_schema()");
    // Falls back to "public" when the schema cannot be read.
    std::string schema = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 ? PQgetvalue(r, 0, 0) : "public";
    PQclear(r);
    channel_ = "mireva_events_";
    // Lowercases letters and digits and turns every other character into '_', keeping the channel
    // a plain identifier. For example, schema "Test-1" gives "mireva_events_test_1".
    for (char c : schema)
        channel_.push_back(std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '_');
    // Listen before the constructor returns, so no event published after start is missed.
    publisher_->listenConn = connectPg(pgUrl_);
    if (!publisher_->listenConn || !exec(publisher_->listenConn, "LISTEN " + channel_)) {
        throw std::runtime_error("cannot listen for events on PostgreSQL");
    }
    listening_ = true;
    // The thread takes ownership of listenConn. The destructor stops it through stop_ and joins
    // it.
    listener_ = std::thread([this] { listen(); });
}

EventHub::~EventHub() {
    stop_ = true;
    if (listener_.joinable()) listener_.join();
}

EventHub::Slot::~Slot() {
    hub_.release(user_, id_);
}

std::shared_ptr<EventHub::Slot> EventHub::reserve(std::int64_t user, const std::string& session, std::size_t limit) {
    std::lock_guard lock(mutex_);
    auto& streams = users_[user];
    // A limit of 0 finds an empty entry just created by operator[] and erases it again, so no
    // empty user entries are left.
    if (streams.bySlot.size() >= limit) {
        if (streams.bySlot.empty()) users_.erase(user);
        return nullptr;
    }
    // Slot ids start at 1 and are never reused, so a late release cannot remove a newer stream.
    const auto id = ++nextSlot_;
    streams.bySlot.emplace(id, Stream{session, {}, false});
    ++streamCount_;
    // Slot's constructor is private to EventHub, so make_shared cannot reach it.
    return std::shared_ptr<Slot>(new Slot(*this, user, id));
}

void EventHub::attach(const Slot& slot, std::weak_ptr<StreamSink> sink) {
    bool ended = false;
    {
        std::lock_guard lock(mutex_);
        auto user = users_.find(slot.user_);
        // The slot may already be released. Attaching then does nothing.
        if (user == users_.end()) return;
        auto it = user->second.bySlot.find(slot.id_);
        if (it == user->second.bySlot.end()) return;
        it->second.sink = sink;
        ended = it->second.ended;
        // Clears the cached target list so the next event rebuilds it with this sink.
        user->second.targets.reset();
    }
    if (!ended) return;
    // Ends the stream outside the lock, because end() may run transport code.
    if (auto s = sink.lock()) s->end();
}

void EventHub::release(std::int64_t user, std::uint64_t slot) {
    std::lock_guard lock(mutex_);
    auto it = users_.find(user);
    if (it == users_.end() || it->second.bySlot.erase(slot) == 0) return;
    --streamCount_;
    // The list of targets held the stream too: dropped now, so a closed stream is not kept.
    it->second.targets.reset();
    if (it->second.bySlot.empty()) users_.erase(it);
}

std::size_t EventHub::streamCount() const {
    std::lock_guard lock(mutex_);
    return streamCount_;
}

std::size_t EventHub::streamsOf(std::int64_t user) const {
    std::lock_guard lock(mutex_);
    const auto it = users_.find(user);
    return it == users_.end() ? 0 : it->second.bySlot.size();
}

// Rebuilds the cache only after a stream came, went or ended. Expired sinks and ended streams are
// skipped, and sinks are grouped by transport. Returning the shared_ptr lets callers use the
// snapshot after the lock is released, even if the cache is reset meanwhile.
std::shared_ptr<const EventHub::Targets> EventHub::targetsOf(std::int64_t user) {
    std::lock_guard lock(mutex_);
    const auto it = users_.find(user);
    if (it == users_.end()) return nullptr;
    auto& streams = it->second;
    if (!streams.targets) {
        std::unordered_map<StreamTransport*, StreamSinks> byTransport;
        for (const auto& [slot, stream] : streams.bySlot) {
            if (stream.ended) continue;
            if (auto s = stream.sink.lock()) byTransport[&s->transport()].push_back(std::move(s));
        }
        auto targets = std::make_shared<Targets>();
        for (auto& [transport, sinks] : byTransport) {
            targets->emplace_back(transport, std::make_shared<const StreamSinks>(std::move(sinks)));
        }
        streams.targets = std::move(targets);
    }
    return streams.targets;
}

void EventHub::deliverLocal(std::int64_t user, const std::shared_ptr<const std::string>& frame) {
    const auto targets = targetsOf(user);
    if (!targets) return;
    // Outside the lock: each transport only queues the frame for its own I/O thread.
    for (const auto& [transport, sinks] : *targets) transport->deliver(sinks, frame);
}

void EventHub::endLocal(std::int64_t user, const std::string& session) {
    std::vector<std::shared_ptr<StreamSink>> targets;
    {
        std::lock_guard lock(mutex_);
        const auto it = users_.find(user);
        if (it == users_.end()) return;
        for (auto& [slot, stream] : it->second.bySlot) {
            // An empty session matches every stream of the user.
            if (!session.empty() && stream.session != session) continue;
            stream.ended = true; // a stream still opening ends when it attaches
            if (auto s = stream.sink.lock()) targets.push_back(std::move(s));
        }
        it->second.targets.reset();
    }
    for (auto& t : targets) t->end();
}

void EventHub::onSessionsEndedElsewhere(std::function<void(std::int64_t, const std::string&)> handler) {
    std::lock_guard lock(mutex_);
    endedElsewhere_ = std::move(handler);
}

void EventHub::endSessions(std::int64_t user, const std::string& session) {
    endLocal(user, session);
    // Ends this instance's streams first, then tells the others. The "o" field lets this
    // instance's own listener skip the message.
    notifyOthers({{"o", instance_}, {"u", user}, {"end", session}});
}

void EventHub::publish(const std::vector<Event>& events) noexcept {
    for (const auto& e : events) {
        try {
            // The frame is built once and shared by every sink here. The same text is sent to
            // other instances, which deliver it unchanged.
            auto frame = std::make_shared<const std::string>(sseFrame(e.name, e.data));
            deliverLocal(e.user, frame);
            notifyOthers({{"o", instance_}, {"u", e.user}, {"f", *frame}});
        } catch (const std::exception& error) {
            spdlog::error("event {} for user {} not delivered: {}", e.name, e.user, error.what());
        }
    }
}

void EventHub::notifyOthers(const nlohmann::json& message) {
    if (!publisher_) return;
    // Invalid UTF-8 is replaced rather than thrown.
    const std::string payload = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (payload.size() > MaxPayload) {
        spdlog::warn("event too large for other instances: {} bytes", payload.size());
        return;
    }
    // The publishing connection is shared by every caller, so notifies are serialized.
    std::lock_guard lock(publisher_->mutex);
    // On failure it tries once more, resetting the connection first if its status is bad. A second
    // failure is logged and the event is lost for other instances.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (PQstatus(publisher_->conn) != CONNECTION_OK) PQreset(publisher_->conn);
        const char* values[] = {channel_.c_str(), payload.c_str()};
        PGresult* r =
            PQexecParams(publisher_->conn, "SELECT pg_notify($1, $2)", 2, nullptr, values, nullptr, nullptr, 0);
        const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK;
        PQclear(r);
        if (ok) break;
        spdlog::warn("event notify failed: {}", PQerrorMessage(publisher_->conn));
    }
}

void EventHub::listen() {
    PGconn* conn = publisher_->listenConn;
    // Cleared so that Publisher's destructor does not finish the connection this thread now owns.
    publisher_->listenConn = nullptr;
    while (!stop_) {
        if (!conn) {
            listening_ = false;
            // Waits about one second in 100 ms steps before reconnecting, checking stop_ in
            // between so the destructor is not held up.
            for (int i = 0; i < 10 && !stop_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            conn = connectPg(pgUrl_);
            if (conn && !exec(conn, "LISTEN " + channel_)) {
                PQfinish(conn);
                conn = nullptr;
            }
            if (!conn) continue;
            listening_ = true;
        }
        pollfd p{PQsocket(conn), POLLIN, 0};
        ::poll(&p, 1, 100);
        if (!PQconsumeInput(conn)) {
            spdlog::warn("event listener lost PostgreSQL: {}", PQerrorMessage(conn));
            PQfinish(conn);
            conn = nullptr;
            continue;
        }
        while (PGnotify* n = PQnotifies(conn)) {
            // Parsing without exceptions turns malformed payloads into a discarded value, which
            // fails the is_object check.
            auto message = nlohmann::json::parse(n->extra, nullptr, false);
            PQfreemem(n);
            if (!message.is_object() || message.value("o", "") == instance_) continue;
            if (!message["u"].is_number_integer()) continue;
            const auto user = message["u"].get<std::int64_t>();
            if (message["f"].is_string()) {
                deliverLocal(user, std::make_shared<const std::string>(message["f"].get<std::string>()));
            } else if (message["end"].is_string()) {
                const auto session = message["end"].get<std::string>();
                std::function<void(std::int64_t, const std::string&)> told;
                {
                    std::lock_guard lock(mutex_);
                    // The handler is copied under the lock and called outside it, so it may itself
                    // call into the hub.
                    told = endedElsewhere_;
                }
                if (told) told(user, session);
                endLocal(user, session);
            }
        }
    }
    if (conn) PQfinish(conn);
}

} // namespace mireva::service
