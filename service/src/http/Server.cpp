#include <utility>

#include "http/Server.h"

#include "http/BeastRequest.h"
#include "http/StreamSink.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <deque>
#include <set>
#include <thread>

namespace mireva::service {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {
// An open event stream. Events arrive from any thread and are queued on the I/O thread, which
// owns everything here; the session writes the queue in order.
struct SseSink final : StreamSink, std::enable_shared_from_this<SseSink> {
    SseSink(asio::io_context& io, std::size_t limit)
        : io(io)
        , wake(io)
        , limit(limit) {}

    void deliver(std::shared_ptr<const std::string> frame) override {
        asio::post(io, [weak = weak_from_this(), frame = std::move(frame)]() mutable {
            auto self = weak.lock();
            if (!self || self->closed) return;
            if (self->queue.size() >= self->limit) {
                self->closed = true; // a reader this far behind is dropped; it reconnects and refetches
            } else {
                self->queue.push_back(std::move(frame));
            }
            self->wake.cancel();
        });
    }
    void close() {
        closed = true;
        wake.cancel();
    }

    asio::io_context& io;
    asio::steady_timer wake;
    std::size_t limit;
    std::deque<std::shared_ptr<const std::string>> queue;
    bool closed = false;
    bool readerDone = false;
};

struct Connection {
    beast::tcp_stream* stream = nullptr;
    bool idle = true;
    SseSink* sse = nullptr;
};

} // namespace

struct Server::Impl {
    ServerOptions options;
    RequestHandler handler;
    asio::io_context io{1};
    asio::thread_pool pool;
    tcp::acceptor acceptor{io};
    asio::signal_set signals{io};
    bool stopping = false;
    std::set<Connection*> connections; // touched only on the I/O thread
    std::thread ioThread;

    Impl(ServerOptions o, RequestHandler h)
        : options(std::move(o))
        , handler(std::move(h))
        , pool(static_cast<std::size_t>(std::max(options.workers, 1))) {}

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
        for (;;) {
            beast::error_code ec;
            tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
            if (stopping) co_return;
            if (ec) {
                spdlog::warn("accept failed: {}", ec.message());
                continue;
            }
            asio::co_spawn(io, session(std::move(socket)), asio::detached);
        }
    }

    Request toRequest(http::request<http::string_body>& req, const std::string& peer) const {
        return fromBeast(req, peer, options.trustedProxies);
    }

    asio::awaitable<void> write(beast::tcp_stream& stream, Response out, unsigned version, bool keepAlive,
                                beast::error_code& ec) {
        http::response<http::string_body> res{static_cast<http::status>(out.status), version};
        res.set(http::field::server, "mireva-server");
        res.set(http::field::content_type, out.contentType);
        res.set(http::field::cache_control, "no-store");
        for (const auto& [name, value] : out.headers) res.set(name, value);
        res.keep_alive(keepAlive);
        res.body() = std::move(out.body);
        res.prepare_payload();
        stream.expires_after(options.writeTimeout);
        co_await http::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
    }

    // Serves an event stream until the peer leaves, a write fails or the server stops.
    asio::awaitable<void> serveStream(beast::tcp_stream& stream, Response& out, Connection& conn) {
        beast::error_code ec;
        const std::string head = "HTTP/1.1 200 OK\r\nServer: mireva-server\r\nContent-Type: text/event-stream\r\n"
                                 "Cache-Control: no-store\r\nX-Accel-Buffering: no\r\nConnection: keep-alive\r\n\r\n" +
                                 out.body;
        stream.expires_after(options.writeTimeout);
        co_await asio::async_write(stream, asio::buffer(head), asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return;
        stream.expires_never();
        auto sink = std::make_shared<SseSink>(io, options.streamQueueLimit);
        conn.sse = sink.get();
        out.attachStream(sink);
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
            stream.expires_after(options.writeTimeout);
            co_await asio::async_write(stream, asio::buffer(*frame), asio::redirect_error(asio::use_awaitable, ec));
            stream.expires_never();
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

    asio::awaitable<void> session(tcp::socket socket) {
        beast::error_code ec;
        auto remote = socket.remote_endpoint(ec);
        const std::string peer = ec ? std::string("unknown") : remote.address().to_string();
        beast::tcp_stream stream(std::move(socket));
        Connection conn{&stream, true};
        connections.insert(&conn);
        beast::flat_buffer buffer;
        while (!stopping) {
            http::request_parser<http::string_body> parser;
            parser.body_limit(options.bodyLimit);
            parser.header_limit(64 * 1024);
            conn.idle = true;
            stream.expires_after(options.idleTimeout);
            co_await http::async_read_header(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
            conn.idle = false;
            if (!ec && !parser.is_done() && beast::iequals(parser.get()[http::field::expect], "100-continue")) {
                // The client waits for this before it sends the body.
                http::response<http::empty_body> proceed{http::status::continue_, parser.get().version()};
                stream.expires_after(options.writeTimeout);
                co_await http::async_write(stream, proceed, asio::redirect_error(asio::use_awaitable, ec));
            }
            if (!ec && !parser.is_done()) {
                stream.expires_after(options.readTimeout);
                co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
            }
            if (ec == http::error::body_limit) {
                co_await write(stream, Response::error(Fault::TooLarge, messages::TooLarge), 11, false, ec);
                break;
            }
            if (ec) {
                if (ec != http::error::end_of_stream && ec != beast::error::timeout &&
                    ec != asio::error::operation_aborted && ec != asio::error::connection_reset &&
                    ec != http::error::partial_message) {
                    co_await write(stream, Response::error(Fault::BadInput, messages::BadRequest), 11, false, ec);
                }
                break;
            }
            auto req = parser.release();
            const auto started = std::chrono::steady_clock::now();
            const auto version = req.version();
            const bool keepAlive = req.keep_alive();
            Request request = toRequest(req, peer);
            const std::string method = request.method, path = request.path, client = request.clientAddress;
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
            co_await write(stream, std::move(response), version, keepAlive && !stopping, ec);
            if (options.accessLog) {
                // Method, path without query, status and duration: never a body, token or code.
                const double ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
                spdlog::info("{} {} {} {} {:.1f}ms", client, method, path, status, ms);
            }
            if (ec || !keepAlive) break;
        }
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

std::uint16_t Server::start() {
    auto& i = *impl_;
    const auto port = bind();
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
