#include <utility>

#include "http/Server.h"

#include "http/BeastRequest.h"
#include "http/FileBody.h"
#include "http/StreamSink.h"

#include <sys/resource.h>
#include <sys/socket.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

namespace mireva::service {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Room for a request body's reads: Beast reads at most 64 KiB at a time.
constexpr std::size_t LargeRead = 64 * 1024;
constexpr std::size_t SmallBuffer = 16 * 1024;

// An open event stream, owned by the I/O thread. An idle stream is written at once from there
// (one send, no wake-up of its writer); otherwise the frame is queued and the session writes the
// queue in order.
struct SseSink final : StreamSink, std::enable_shared_from_this<SseSink> {
    SseSink(StreamTransport& transport, asio::io_context& io, beast::tcp_stream& stream, std::size_t limit)
        : owner(transport)
        , io(io)
        , stream(stream)
        , wake(io)
        , limit(limit) {}

    StreamTransport& transport() override { return owner; }
    void end() override {
        asio::post(io, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->close();
        });
    }
    void close() {
        closed = true;
        wake.cancel();
        // A write that waits for a reader who stopped reading would hold the stream until the
        // write limit; the stream is done, so it ends now.
        if (writing) {
            beast::error_code ec;
            stream.socket().cancel(ec);
        }
    }
    void take(const std::shared_ptr<const std::string>& frame) {
        if (queue.empty() && !writing) {
            beast::error_code ec;
            const auto n = stream.socket().write_some(asio::buffer(*frame), ec); // the socket does not block
            if (!ec && n == frame->size()) return;
            if (ec && ec != asio::error::would_block && ec != asio::error::try_again) {
                close();
                return;
            }
            sent = ec ? 0 : n;
        }
        if (queue.size() >= limit) {
            close(); // a reader this far behind is dropped; it reconnects and refetches
            return;
        }
        queue.push_back(frame);
        wake.cancel();
    }

    StreamTransport& owner;
    asio::io_context& io;
    beast::tcp_stream& stream;
    asio::steady_timer wake;
    std::size_t limit;
    std::deque<std::shared_ptr<const std::string>> queue;
    std::size_t sent = 0; // bytes of the queue's first frame already written
    bool writing = false; // the session is writing a frame
    bool closed = false;
    bool readerDone = false;
};

// Hands an event to all its streams in one step on the I/O thread: one post per event, however
// many streams get it. The sends to idle streams, which are most of the cost, are shared with the
// thread that published the event: it waits for the I/O thread to take the event up and then
// sends a part of the frames while the I/O thread sends the rest. The I/O thread does not leave
// the event before every claimed send is done, so no stream is closed under a helper, and it
// alone handles what a send leaves (queueing, closing).
struct SseTransport final : StreamTransport {
    // Below this many streams a helper is not worth waking.
    static constexpr std::size_t ShareFrom = 128;
    static constexpr std::size_t Chunk = 64;

    struct Event {
        std::shared_ptr<const StreamSinks> sinks;
        std::shared_ptr<const std::string> frame;
        std::vector<SseSink*> idle;          // streams with nothing queued, sent to directly
        std::vector<int> sockets;            // their sockets
        std::vector<std::ptrdiff_t> results; // bytes sent, or -errno
        std::atomic<std::size_t> next{0};    // the first send not yet claimed
        std::atomic<std::size_t> done{0};    // sends finished
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;   // the sends may be claimed
        bool closed = false; // the I/O thread is done with the event

        // Sends claimed chunks until none are left.
        void send() {
            const auto count = sockets.size();
            for (;;) {
                const auto from = next.fetch_add(Chunk);
                if (from >= count) return;
                const auto to = std::min(count, from + Chunk);
                for (auto i = from; i < to; ++i) {
                    const auto n = ::send(sockets[i], frame->data(), frame->size(), MSG_DONTWAIT | MSG_NOSIGNAL);
                    results[i] = n < 0 ? -errno : n;
                }
                if (done.fetch_add(to - from) + (to - from) == count) done.notify_all();
            }
        }
    };

    explicit SseTransport(asio::io_context& io)
        : io(io) {}

    void deliver(std::shared_ptr<const StreamSinks> sinks, std::shared_ptr<const std::string> frame) override {
        auto event = std::make_shared<Event>();
        event->sinks = std::move(sinks);
        event->frame = std::move(frame);
        const bool share = event->sinks->size() >= ShareFrom && !io.get_executor().running_in_this_thread();
        asio::post(io, [event] { run(*event); });
        if (!share) return;
        {
            std::unique_lock lock(event->mutex);
            // A busy I/O thread is not waited for long: it sends all of them itself then.
            event->opened.wait_for(lock, std::chrono::milliseconds(50), [&] { return event->open || event->closed; });
            if (!event->open || event->closed) return;
        }
        event->send();
    }

    // On the I/O thread.
    static void run(Event& event) {
        for (const auto& sink : *event.sinks) {
            // Every sink of this transport is an SseSink.
            auto& sse = static_cast<SseSink&>(*sink);
            if (sse.closed) continue;
            if (sse.queue.empty() && !sse.writing) {
                event.idle.push_back(&sse);
            } else {
                sse.take(event.frame); // queued behind the frames before it
            }
        }
        const auto count = event.idle.size();
        event.sockets.reserve(count);
        for (auto* sse : event.idle) event.sockets.push_back(sse->stream.socket().native_handle());
        event.results.assign(count, 0);
        {
            std::lock_guard lock(event.mutex);
            event.open = true;
        }
        event.opened.notify_one();
        event.send();
        for (auto done = event.done.load(); done < count; done = event.done.load()) event.done.wait(done);
        {
            std::lock_guard lock(event.mutex);
            event.closed = true;
        }
        const auto size = static_cast<std::ptrdiff_t>(event.frame->size());
        for (std::size_t i = 0; i < count; ++i) {
            const auto n = event.results[i];
            if (n == size) continue;
            auto& sse = *event.idle[i];
            if (n < 0 && n != -EAGAIN && n != -EWOULDBLOCK) {
                sse.close();
                continue;
            }
            // The socket took part or nothing: the session writes the rest.
            sse.sent = n < 0 ? 0 : static_cast<std::size_t>(n);
            sse.queue.push_back(event.frame);
            sse.wake.cancel();
        }
    }

    asio::io_context& io;
};

struct Connection {
    beast::tcp_stream* stream = nullptr;
    bool idle = true;
    SseSink* sse = nullptr;
};

// The process is out of file handles or memory: accepting again at once only fails again.
bool outOfResources(const beast::error_code& ec) {
    return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space || ec == asio::error::no_memory ||
           ec == beast::error_code(ENFILE, boost::system::system_category());
}

// Logs one line per interval about a repeated condition, with the number of times it was seen.
class LogThrottle {
public:
    explicit LogThrottle(std::chrono::milliseconds interval)
        : interval_(interval) {}
    template <class... Args> void warn(fmt::format_string<Args...> format, Args&&... args) {
        const auto now = std::chrono::steady_clock::now();
        ++seen_;
        if (logged_ && now - last_ < interval_) return;
        spdlog::warn("{} ({} times since the last report)", fmt::format(format, std::forward<Args>(args)...), seen_);
        last_ = now;
        logged_ = true;
        seen_ = 0;
    }

private:
    std::chrono::milliseconds interval_;
    std::chrono::steady_clock::time_point last_;
    bool logged_ = false;
    std::size_t seen_ = 0;
};

} // namespace

struct Server::Impl {
    ServerOptions options;
    RequestHandler handler;
    asio::io_context io{1};
    SseTransport streams{io};
    asio::thread_pool pool;
    tcp::acceptor acceptor{io};
    asio::signal_set signals{io};
    bool stopping = false;
    // Touched only on the I/O thread.
    std::set<Connection*> connections;
    std::size_t open = 0;        // connections counted against maxConnections
    std::size_t reserveOpen = 0; // connections beyond it that may only ask /healthz
    std::unordered_map<std::string, std::size_t> byAddress;
    LogThrottle acceptLog, limitLog;
    std::thread ioThread;

    Impl(ServerOptions o, RequestHandler h)
        : options(std::move(o))
        , handler(std::move(h))
        , pool(static_cast<std::size_t>(std::max(options.workers, 1)))
        , acceptLog(options.logInterval)
        , limitLog(options.logInterval) {}

    void beginStop() {
        if (stopping) return;
        stopping = true;
        beast::error_code ec;
        acceptor.close(ec);
        signals.cancel(ec);
        for (auto* c : connections) {
            if (c->sse) {
                c->sse->close();
            } else if (c->idle) {
                c->stream->cancel();
            }
        }
    }

    asio::awaitable<void> listen() {
        asio::steady_timer pause(io);
        for (;;) {
            beast::error_code ec;
            tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
            if (stopping) co_return;
            if (ec) {
                acceptLog.warn("accept failed: {}", ec.message());
                // Out of handles, a new try fails at once: pause instead of spinning, so the
                // connections already open get the processor.
                if (outOfResources(ec)) {
                    pause.expires_after(options.acceptPause);
                    co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
                    if (stopping) co_return;
                }
                continue;
            }
            admit(std::move(socket));
        }
    }

    // Counts the connection against the limits, or closes it: beyond the instance limit a few
    // more are kept for /healthz; a client address beyond its limit gets nothing (behind a
    // trusted proxy the proxy limits its clients).
    void admit(tcp::socket socket) {
        beast::error_code ec;
        const auto remote = socket.remote_endpoint(ec);
        if (ec) return; // already gone
        std::string peer = remote.address().to_string();
        const bool proxy = std::find(options.trustedProxies.begin(), options.trustedProxies.end(), peer) !=
                           options.trustedProxies.end();
        if (!proxy && byAddress[peer] >= options.maxConnectionsPerAddress) {
            limitLog.warn("connection from {} refused: {} open from that address", peer,
                          options.maxConnectionsPerAddress);
            socket.close(ec);
            return;
        }
        bool healthOnly = false;
        if (open >= options.maxConnections) {
            if (reserveOpen >= options.healthReserve) {
                limitLog.warn("connection refused: {} connections open", open + reserveOpen);
                socket.close(ec);
                return;
            }
            healthOnly = true;
        }
        ++(healthOnly ? reserveOpen : open);
        if (!proxy) ++byAddress[peer];
        asio::co_spawn(io, session(std::move(socket), std::move(peer), healthOnly, proxy), asio::detached);
    }

    void leave(const std::string& peer, bool healthOnly, bool proxy) {
        --(healthOnly ? reserveOpen : open);
        if (proxy) return;
        auto it = byAddress.find(peer);
        if (it != byAddress.end() && --it->second == 0) byAddress.erase(it);
    }

    std::size_t largestBodyLimit() const {
        std::size_t largest = options.bodyLimit;
        for (const auto& [path, limit] : options.bodyLimits) largest = std::max(largest, limit);
        return largest;
    }

    std::size_t bodyLimitOf(beast::string_view target) const {
        const auto path = target.substr(0, target.find('?'));
        const auto it = options.bodyLimits.find(std::string(path.data(), path.size()));
        return it == options.bodyLimits.end() ? options.bodyLimit : it->second;
    }

    Request toRequest(http::request<http::string_body>& req, const std::string& peer) const {
        return fromBeast(req, peer, options.trustedProxies);
    }

    template <class Body> void setHead(http::response<Body>& res, const Response& out, bool keepAlive) const {
        res.set(http::field::server, "mireva-server");
        res.set(http::field::content_type, out.contentType);
        res.set(http::field::cache_control, "no-store");
        // Every answer is exactly the type it says: browsers must not guess another.
        res.set("X-Content-Type-Options", "nosniff");
        for (const auto& [name, value] : out.headers) res.set(name, value);
        res.keep_alive(keepAlive);
    }

    // headOnly answers HEAD: the head of the answer, its Content-Length included, without the body.
    asio::awaitable<void> write(beast::tcp_stream& stream, Response out, unsigned version, bool keepAlive,
                                bool headOnly, beast::error_code& ec) {
        if (out.file) {
            co_await writeFile(stream, std::move(out), version, keepAlive, headOnly, ec);
            co_return;
        }
        if (out.sharedBody) {
            co_await writeShared(stream, std::move(out), version, keepAlive, headOnly, ec);
            co_return;
        }
        http::response<http::string_body> res{static_cast<http::status>(out.status), version};
        setHead(res, out, keepAlive);
        res.body() = std::move(out.body);
        res.prepare_payload();
        http::response_serializer<http::string_body> serializer{res};
        stream.expires_after(options.writeTimeout);
        if (headOnly) {
            co_await http::async_write_header(stream, serializer, asio::redirect_error(asio::use_awaitable, ec));
        } else {
            co_await http::async_write(stream, serializer, asio::redirect_error(asio::use_awaitable, ec));
        }
    }

    // A body kept by a cache goes out from the cache's copy, which the answer holds until written.
    asio::awaitable<void> writeShared(beast::tcp_stream& stream, Response out, unsigned version, bool keepAlive,
                                      bool headOnly, beast::error_code& ec) {
        const auto body = out.sharedBody;
        http::response<http::span_body<const char>> res{static_cast<http::status>(out.status), version};
        setHead(res, out, keepAlive);
        res.body() = {body->data(), body->size()};
        res.prepare_payload();
        http::response_serializer<http::span_body<const char>> serializer{res};
        stream.expires_after(options.writeTimeout);
        if (headOnly) {
            co_await http::async_write_header(stream, serializer, asio::redirect_error(asio::use_awaitable, ec));
        } else {
            co_await http::async_write(stream, serializer, asio::redirect_error(asio::use_awaitable, ec));
        }
    }

    // A file body goes out in chunks read from disk as the peer takes them. The write time limit
    // applies to each chunk, so a large file over a slow line completes as long as it keeps moving.
    asio::awaitable<void> writeFile(beast::tcp_stream& stream, Response out, unsigned version, bool keepAlive,
                                    bool headOnly, beast::error_code& ec) {
        const FileSlice& slice = *out.file;
        http::response<http::empty_body> res{static_cast<http::status>(out.status), version};
        setHead(res, out, keepAlive);
        res.content_length(slice.length);
        http::response_serializer<http::empty_body> serializer{res};
        stream.expires_after(options.writeTimeout);
        co_await http::async_write_header(stream, serializer, asio::redirect_error(asio::use_awaitable, ec));
        if (ec || headOnly) co_return;
        constexpr std::uint64_t chunkSize = 64 * 1024;
        std::vector<char> chunk(static_cast<std::size_t>(std::min(chunkSize, slice.length)));
        for (std::uint64_t sent = 0; sent < slice.length;) {
            const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), slice.length - sent));
            const auto n = slice.file->readAt(slice.offset + sent, chunk.data(), wanted);
            if (n <= 0) {
                // The file shrank or failed under us: the promised length cannot be kept, so the
                // connection ends and the client sees a cut answer.
                spdlog::warn("file body ended after {} of {} bytes", sent, slice.length);
                ec = asio::error::eof;
                co_return;
            }
            stream.expires_after(options.writeTimeout);
            co_await asio::async_write(stream, asio::buffer(chunk.data(), static_cast<std::size_t>(n)),
                                       asio::redirect_error(asio::use_awaitable, ec));
            if (ec) co_return;
            sent += static_cast<std::uint64_t>(n);
        }
    }

    // Serves an event stream until the peer leaves, a write fails or the server stops.
    asio::awaitable<void> serveStream(beast::tcp_stream& stream, Response& out, Connection& conn) {
        beast::error_code ec;
        const std::string head =
            "HTTP/1.1 200 OK\r\nServer: mireva-server\r\nContent-Type: text/event-stream\r\n"
            "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nX-Accel-Buffering: no\r\n"
            "Connection: keep-alive\r\n\r\n" +
            out.body;
        // Subscribed before the opening goes out: an event published once the client has seen it
        // is queued behind it, never missed. Until then the sink does not write itself.
        auto sink = std::make_shared<SseSink>(streams, io, stream, options.streamQueueLimit);
        sink->writing = true;
        conn.sse = sink.get();
        out.attachStream(sink);
        stream.expires_after(options.writeTimeout);
        co_await asio::async_write(stream, asio::buffer(head), asio::redirect_error(asio::use_awaitable, ec));
        sink->writing = false;
        if (!ec) stream.socket().non_blocking(true, ec);
        if (ec) {
            sink->closed = true;
            conn.sse = nullptr;
            co_return;
        }
        stream.expires_never();
        // The client sends nothing more; a read that ends means it left.
        asio::co_spawn(
            io,
            [&stream, sink]() -> asio::awaitable<void> {
                char buf[512];
                beast::error_code rec;
                for (;;) {
                    co_await stream.socket().async_read_some(asio::buffer(buf),
                                                             asio::redirect_error(asio::use_awaitable, rec));
                    if (rec) break;
                }
                sink->readerDone = true;
                sink->close();
            },
            asio::detached);
        static const auto keepAlive = std::make_shared<const std::string>(": keep-alive\n\n");
        while (!sink->closed && !stopping) {
            if (sink->queue.empty()) {
                sink->wake.expires_after(options.streamKeepAlive);
                beast::error_code wec;
                co_await sink->wake.async_wait(asio::redirect_error(asio::use_awaitable, wec));
                if (!wec && sink->queue.empty()) sink->queue.push_back(keepAlive);
                continue;
            }
            auto frame = std::move(sink->queue.front());
            sink->queue.pop_front();
            const auto from = std::exchange(sink->sent, 0);
            sink->writing = true;
            stream.expires_after(options.writeTimeout);
            co_await asio::async_write(stream, asio::buffer(*frame) + from,
                                       asio::redirect_error(asio::use_awaitable, ec));
            stream.expires_never();
            sink->writing = false;
            if (ec) break;
        }
        sink->closed = true;
        conn.sse = nullptr;
        // Wait for the reader before the stream it reads goes away.
        stream.socket().cancel(ec);
        while (!sink->readerDone) {
            sink->wake.expires_after(std::chrono::seconds(1));
            co_await sink->wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        }
    }

    // Serves one connection. A connection of the health reserve gets one answer: /healthz, or
    // 503 for anything else.
    asio::awaitable<void> session(tcp::socket socket, std::string peer, bool healthOnly, bool proxy) {
        beast::error_code ec;
        beast::tcp_stream stream(std::move(socket));
        Connection conn{&stream, true};
        connections.insert(&conn);
        beast::flat_buffer buffer;
        while (!stopping) {
            http::request_parser<http::string_body> parser;
            // The largest limit until the target is known (the parser checks Content-Length with the
            // header already), then the target's own.
            parser.body_limit(largestBodyLimit());
            parser.header_limit(64 * 1024);
            conn.idle = true;
            stream.expires_after(options.idleTimeout);
            co_await http::async_read_header(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
            conn.idle = false;
            if (!ec) {
                const auto limit = bodyLimitOf(parser.get().target());
                const auto length = parser.content_length();
                if (length && *length > limit) ec = http::error::body_limit;
                parser.body_limit(limit);
            }
            if (!ec && !parser.is_done() && beast::iequals(parser.get()[http::field::expect], "100-continue")) {
                // The client waits for this before it sends the body.
                http::response<http::empty_body> proceed{http::status::continue_, parser.get().version()};
                stream.expires_after(options.writeTimeout);
                co_await http::async_write(stream, proceed, asio::redirect_error(asio::use_awaitable, ec));
            }
            if (!ec && !parser.is_done()) {
                // Beast reads as much as the buffer has room for: room for a large body up front
                // takes it in a few reads (each a system call and a timer reset) instead of hundreds.
                if (const auto length = parser.content_length(); length && *length > buffer.capacity()) {
                    buffer.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*length, LargeRead)));
                }
                stream.expires_after(options.readTimeout);
                co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
                // An idle keep-alive connection does not hold on to that room.
                if (buffer.capacity() > SmallBuffer) buffer.shrink_to_fit();
            }
            if (ec == http::error::body_limit) {
                const auto target = parser.get().target();
                spdlog::warn("{} {} refused: the body is over {} bytes", peer,
                             std::string(target.substr(0, target.find('?'))), bodyLimitOf(target));
                co_await write(stream, Response::error(Fault::TooLarge, messages::TooLarge), 11, false, false, ec);
                break;
            }
            if (ec) {
                if (ec != http::error::end_of_stream && ec != beast::error::timeout &&
                    ec != asio::error::operation_aborted && ec != asio::error::connection_reset &&
                    ec != http::error::partial_message) {
                    co_await write(stream, Response::error(Fault::BadInput, messages::BadRequest), 11, false, false,
                                   ec);
                }
                break;
            }
            auto req = parser.release();
            const auto started = std::chrono::steady_clock::now();
            const auto version = req.version();
            const bool keepAlive = req.keep_alive();
            Request request = toRequest(req, peer);
            const std::string method = request.method, path = request.path, client = request.clientAddress;
            if (healthOnly && path != "/healthz") {
                co_await write(stream, Response::error(Fault::Unavailable, messages::Busy), version, false, false, ec);
                if (options.accessLog) spdlog::info("{} {} {} 503 over the connection limit", client, method, path);
                break;
            }
            // Handlers block (SQL, argon2id, outbound HTTP): run them on the worker pool.
            Response response = co_await asio::co_spawn(
                pool,
                [this, &request]() -> asio::awaitable<Response> {
                    try {
                        co_return handler(request);
                    } catch (const std::exception& e) {
                        spdlog::error("{} {} failed: {}", request.method, request.path, e.what());
                        co_return Response::error(Fault::Internal, messages::Internal);
                    }
                },
                asio::use_awaitable);
            const int status = response.status;
            if (response.attachStream) {
                if (options.accessLog) spdlog::info("{} {} {} {} stream", client, method, path, status);
                co_await serveStream(stream, response, conn);
                break;
            }
            co_await write(stream, std::move(response), version, keepAlive && !stopping && !healthOnly,
                           method == "HEAD", ec);
            if (options.accessLog) {
                // Method, path without query, status and duration: never a body, token or code.
                const double ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
                spdlog::info("{} {} {} {} {:.1f}ms", client, method, path, status, ms);
            }
            if (ec || !keepAlive || healthOnly) break;
        }
        leave(peer, healthOnly, proxy);
        connections.erase(&conn);
        stream.socket().shutdown(tcp::socket::shutdown_send, ec);
        stream.close();
    }
};

Server::Server(ServerOptions options, RequestHandler handler)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(handler))) {}

Server::~Server() {
    if (impl_->ioThread.joinable()) {
        stop();
        wait();
    }
}

std::uint16_t Server::bind() {
    auto& i = *impl_;
    if (i.acceptor.is_open()) return i.acceptor.local_endpoint().port();
    const std::string host = i.options.host == "localhost" ? "127.0.0.1" : i.options.host;
    tcp::endpoint endpoint(asio::ip::make_address(host), i.options.port);
    i.acceptor.open(endpoint.protocol());
    i.acceptor.set_option(asio::socket_base::reuse_address(true));
    i.acceptor.bind(endpoint);
    i.acceptor.listen(asio::socket_base::max_listen_connections);
    return i.acceptor.local_endpoint().port();
}

namespace {
// Handles the process needs besides connections: database connections, the listener, files.
constexpr rlim_t SpareHandles = 64;

// The connection limit that fits the process's handle limit, raising the soft limit toward the
// hard one when the wanted number needs it.
std::size_t fitToHandleLimit(std::size_t wanted, std::size_t reserve, int workers) {
    const rlim_t spare = static_cast<rlim_t>(reserve) + SpareHandles + static_cast<rlim_t>(workers) * 2;
    const rlim_t needed = static_cast<rlim_t>(wanted) + spare;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= needed) {
        return wanted;
    }
    const rlim_t raised = limit.rlim_max == RLIM_INFINITY ? needed : std::min(needed, limit.rlim_max);
    if (raised > limit.rlim_cur) {
        rlimit wider = limit;
        wider.rlim_cur = raised;
        if (::setrlimit(RLIMIT_NOFILE, &wider) == 0) limit = wider;
    }
    if (limit.rlim_cur >= needed) return wanted;
    const std::size_t fits = limit.rlim_cur > spare + 16 ? static_cast<std::size_t>(limit.rlim_cur - spare) : 16;
    spdlog::warn("the file handle limit is {}: at most {} connections instead of {} (raise LimitNOFILE)",
                 limit.rlim_cur, fits, wanted);
    return fits;
}
} // namespace

std::uint16_t Server::start() {
    auto& i = *impl_;
    const auto port = bind();
    i.options.maxConnections =
        fitToHandleLimit(i.options.maxConnections, i.options.healthReserve, std::max(i.options.workers, 1));
    if (i.options.handleSignals) {
        i.signals.add(SIGINT);
        i.signals.add(SIGTERM);
        i.signals.async_wait([&i](const beast::error_code& ec, int signal) {
            if (ec) return;
            spdlog::info("signal {}: stopping", signal);
            i.beginStop();
        });
    }
    asio::co_spawn(i.io, i.listen(), asio::detached);
    i.ioThread = std::thread([&i] { i.io.run(); });
    return port;
}

void Server::stop() {
    asio::post(impl_->io, [this] { impl_->beginStop(); });
}

void Server::wait() {
    if (impl_->ioThread.joinable()) impl_->ioThread.join();
    impl_->pool.join();
}

} // namespace mireva::service
