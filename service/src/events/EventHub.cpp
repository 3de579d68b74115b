#include "events/EventHub.h"

#include "core/Crypto.h"

#include <libpq-fe.h>
#include <poll.h>
#include <spdlog/spdlog.h>

#include <chrono>

namespace mireva::service {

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
    if (pgUrl_.empty()) {
        listening_ = true;
        return;
    }
    publisher_ = std::make_unique<Publisher>();
    publisher_->conn = connectPg(pgUrl_);
    if (!publisher_->conn) throw std::runtime_error("cannot connect to PostgreSQL for events");
    // One channel per schema: deployments (and tests) sharing a database stay apart.
    PGresult* r = PQexec(publisher_->conn, "SELECT current_schema()");
    std::string schema = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 ? PQgetvalue(r, 0, 0) : "public";
    PQclear(r);
    channel_ = "mireva_events_";
    for (char c : schema)
        channel_.push_back(std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '_');
    // Listen before the constructor returns, so no event published after start is missed.
    publisher_->listenConn = connectPg(pgUrl_);
    if (!publisher_->listenConn || !exec(publisher_->listenConn, "LISTEN " + channel_)) {
        throw std::runtime_error("cannot listen for events on PostgreSQL");
    }
    listening_ = true;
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
    if (streams_.count(user) >= limit) return nullptr;
    const auto id = ++nextSlot_;
    streams_.emplace(user, Stream{id, session, {}, false});
    return std::shared_ptr<Slot>(new Slot(*this, user, id));
}

void EventHub::attach(const Slot& slot, std::weak_ptr<StreamSink> sink) {
    bool ended = false;
    {
        std::lock_guard lock(mutex_);
        auto [first, last] = streams_.equal_range(slot.user_);
        for (auto it = first; it != last; ++it) {
            if (it->second.slot != slot.id_) continue;
            it->second.sink = sink;
            ended = it->second.ended;
        }
    }
    if (!ended) return;
    if (auto s = sink.lock()) s->end();
}

void EventHub::release(std::int64_t user, std::uint64_t slot) {
    std::lock_guard lock(mutex_);
    auto [first, last] = streams_.equal_range(user);
    for (auto it = first; it != last; ++it) {
        if (it->second.slot == slot) {
            streams_.erase(it);
            return;
        }
    }
}

std::size_t EventHub::streamCount() const {
    std::lock_guard lock(mutex_);
    return streams_.size();
}

std::size_t EventHub::streamsOf(std::int64_t user) const {
    std::lock_guard lock(mutex_);
    return streams_.count(user);
}

void EventHub::deliverLocal(std::int64_t user, const std::shared_ptr<const std::string>& frame) {
    std::vector<std::shared_ptr<StreamSink>> targets;
    {
        std::lock_guard lock(mutex_);
        auto [first, last] = streams_.equal_range(user);
        for (auto it = first; it != last; ++it) {
            if (it->second.ended) continue;
            if (auto s = it->second.sink.lock()) targets.push_back(std::move(s));
        }
    }
    // Outside the lock: each sink only queues the frame for its own I/O thread.
    for (auto& t : targets) t->deliver(frame);
}

void EventHub::endLocal(std::int64_t user, const std::string& session) {
    std::vector<std::shared_ptr<StreamSink>> targets;
    {
        std::lock_guard lock(mutex_);
        auto [first, last] = streams_.equal_range(user);
        for (auto it = first; it != last; ++it) {
            if (!session.empty() && it->second.session != session) continue;
            it->second.ended = true; // a stream still opening ends when it attaches
            if (auto s = it->second.sink.lock()) targets.push_back(std::move(s));
        }
    }
    for (auto& t : targets) t->end();
}

void EventHub::onSessionsEndedElsewhere(std::function<void(std::int64_t, const std::string&)> handler) {
    std::lock_guard lock(mutex_);
    endedElsewhere_ = std::move(handler);
}

void EventHub::endSessions(std::int64_t user, const std::string& session) {
    endLocal(user, session);
    notifyOthers({{"o", instance_}, {"u", user}, {"end", session}});
}

void EventHub::publish(const std::vector<Event>& events) noexcept {
    for (const auto& e : events) {
        try {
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
    const std::string payload = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (payload.size() > MaxPayload) {
        spdlog::warn("event too large for other instances: {} bytes", payload.size());
        return;
    }
    std::lock_guard lock(publisher_->mutex);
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
    publisher_->listenConn = nullptr;
    while (!stop_) {
        if (!conn) {
            listening_ = false;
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
