#pragma once

#include "http/Message.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mireva::service {

struct ServerOptions {
    std::string host = "127.0.0.1";
    std::uint16_t port = 8787; // 0 picks a free port
    std::size_t bodyLimit = 8 * 1024 * 1024;
    // Paths (without the query) whose bodies may be larger than bodyLimit: whole-list uploads.
    std::map<std::string, std::size_t> bodyLimits;
    std::chrono::milliseconds idleTimeout{60'000}; // waiting for the next request on a connection
    std::chrono::milliseconds readTimeout{30'000}; // receiving one request once it began
    std::chrono::milliseconds writeTimeout{30'000};
    std::chrono::milliseconds streamKeepAlive{20'000}; // a comment line on an idle event stream
    std::size_t streamQueueLimit = 256;                // frames waiting for a slow stream reader before it is dropped
    int workers = 4;                                   // threads for handlers (SQL, argon2id, outbound HTTP)
    // Open connections of this instance; the start lowers it to fit the process's file handle
    // limit (after raising the soft limit toward the hard one when needed).
    std::size_t maxConnections = 4096;
    // Open connections from one client address that is not a trusted proxy.
    std::size_t maxConnectionsPerAddress = 128;
    // Connections beyond maxConnections that may only ask GET /healthz (anything else: 503).
    std::size_t healthReserve = 8;
    // No accepting for this long after the process ran out of file handles.
    std::chrono::milliseconds acceptPause{250};
    // At most one log line per interval about refused or failed connections.
    std::chrono::milliseconds logInterval{10'000};
    // Peers whose X-Forwarded-For names the client (a reverse proxy in front of the service).
    std::vector<std::string> trustedProxies;
    bool handleSignals = false; // SIGINT/SIGTERM start a graceful stop
    bool accessLog = true;
};

using RequestHandler = std::function<Response(Request&)>;

// HTTP/1.1 server: one I/O thread running coroutines, handlers on a worker pool.
class Server {
public:
    Server(ServerOptions options, RequestHandler handler);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds the listening socket (once) and returns the bound port.
    std::uint16_t bind();
    // Binds if needed and starts serving in the background; returns the bound port.
    std::uint16_t start();
    // Graceful stop: no new connections, requests in flight are answered, idle connections are
    // closed. Returns at once; wait() returns when everything has ended.
    void stop();
    void wait();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace mireva::service
