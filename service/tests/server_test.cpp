// The transport, the router, configuration, input rules and the storage layer.
#include "TestSupport.h"

#include "accounts/Validation.h"
#include "core/Utf8.h"
#include "http/Router.h"
#include "http/Server.h"
#include "metrics/Metrics.h"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

namespace mireva::service::test {
namespace {

using nlohmann::json;

// Each case pairs an input with the verdict expected from isValidPhone. The accepted ones are
// eleven digits starting with 1. A second digit of 2, a leading 2, ten or twelve digits, a
// trailing letter, the empty string and a non-numeric id are all refused.
TEST(Rules, PhonePattern) {
    const std::pair<const char*, bool> cases[] = {
        {"13812345678", true},  {"19999999999", true}, {"12812345678", false},
        {"23812345678", false}, {"1381234567", false}, {"138123456789", false},
        {"1381234567a", false}, {"", false},           {"wx_abc", false},
    };
    for (const auto& [phone, valid] : cases) EXPECT_EQ(isValidPhone(phone), valid) << phone;
    // For "13812345678" the expected result is the four digits after the three-digit prefix:
    // 138|1234|5678 gives "1234".
    EXPECT_EQ(middleDigits("13812345678"), "1234");
}

// The cases expect at least one Latin letter and one digit. "密码密码a1" passes but "密码密码1" fails, so
// the CJK characters count toward length but do not stand in for the letter. "ab12" is too short,
// and an embedded newline is refused.
TEST(Rules, PasswordRule) {
    const std::pair<const char*, bool> cases[] = {
        {"abc123", true},  {"ABC123", true}, {"a1a1a1a1", true},   {"密码密码a1", true}, {"abcdef", false},
        {"123456", false}, {"ab12", false},  {"密码密码1", false}, {"abc\n123", false},  {"", false},
    };
    for (const auto& [password, ok] : cases) EXPECT_EQ(isAcceptablePassword(password), ok) << password;
    // 300 letters plus one digit is 301 characters and must be refused, so the rule has an upper
    // length bound at or below that.
    EXPECT_FALSE(isAcceptablePassword(std::string(300, 'a') + "1"));
}

// The length counts code points, not bytes: "中文" is six bytes and length 2. Any malformed
// sequence, wherever it sits, yields -1.
TEST(Rules, Utf8) {
    const std::pair<std::string, long> cases[] = {
        {"", 0},
        {"abc", 3},
        {"中文", 2},
        {"\xF0\x9F\x98\x80", 1},  // an emoji: four bytes
        {"\xC0\x80", -1},         // overlong NUL
        {"\xC1\xBF", -1},         // overlong
        {"\xE0\x80\xAF", -1},     // overlong "/"
        {"\xF0\x80\x80\xAF", -1}, // overlong "/"
        {"\xED\xA0\x80", -1},     // a surrogate
        {"\xF4\x90\x80\x80", -1}, // above U+10FFFF
        {"\xF5\x80\x80\x80", -1},
        {"\xFF", -1},
        {"\x80", -1},            // a continuation byte alone
        {"\xE4\xB8", -1},        // cut short
        {"\xE4\x41\xAD", -1},    // interrupted
        {"\xF4\x8F\xBF\xBF", 1}, // U+10FFFF
        {"\xEF\xBF\xBD", 1},     // U+FFFD
    };
    for (const auto& [text, length] : cases) {
        EXPECT_EQ(utf8Length(text), length) << ::testing::PrintToString(text);
        // isValidUtf8 must agree with utf8Length on every case: valid exactly when the length is
        // not -1.
        EXPECT_EQ(isValidUtf8(text), length >= 0);
    }
}

TEST(RouterTest, MatchesParametersAndMethods) {
    Router router;
    router.add("POST", "/todos/{id}/toggle", [](const Request& r) {
        // Path parameters reach the handler already percent-decoded.
        return Response::json({{"id", r.params.at("id")}});
    });
    router.add("GET", "/boom", [](const Request&) -> Response { throw std::runtime_error("secret detail"); });
    Request r;
    r.method = "POST";
    // "%20" decodes to a space, so the handler echoes "a b".
    r.path = "/todos/a%20b/toggle";
    EXPECT_EQ(json::parse(router.dispatch(r).body)["id"], "a b");
    r.method = "GET";
    // The path still matches a route, only under another method, so the answer is 405 rather than
    // 404.
    EXPECT_EQ(router.dispatch(r).status, 405);
    r.path = "/todos/x";
    EXPECT_EQ(router.dispatch(r).status, 404);
    r.path = "/boom";
    auto failed = router.dispatch(r);
    EXPECT_EQ(failed.status, 500);
    // A handler exception becomes a 500 whose body must not carry the exception's message.
    EXPECT_EQ(failed.body.find("secret detail"), std::string::npos);
}

TEST(ConfigTest, FlagsEnvironmentAndChecks) {
    // The SMS quota comes from the environment, while everything else comes from flags.
    setenv("MIREVA_SMS_QUOTA", "25", 1);
    std::vector<std::string> args = {
        "mireva-server", "--listen",       "127.0.0.1:9000", "--database", "sqlite:/tmp/x.db", "--sms", "dev",
        "--sms-outbox",  "/tmp/out.jsonl", "--wechat",       "dev"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    int exitCode = 0;
    auto c = parseCommandLine(static_cast<int>(argv.size()), argv.data(), exitCode);
    // The variable is removed right after parsing so it cannot leak into later tests. smsQuota 25
    // shows the parse already read it.
    unsetenv("MIREVA_SMS_QUOTA");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->database, "sqlite:/tmp/x.db");
    EXPECT_EQ(c->sms.outbox, "/tmp/out.jsonl");
    EXPECT_EQ(c->smsQuota, 25);
    validate(*c);
    EXPECT_EQ(c->host, "127.0.0.1");
    EXPECT_EQ(c->port, 9000);
    EXPECT_EQ(c->wechat.publicUrl, "http://127.0.0.1:9000");

    // Neither development back end is a default: the program refuses to start without a choice.
    for (const char* omitted : {"--sms", "--wechat"}) {
        std::vector<std::string> partial = {"mireva-server", "--sms", "tencent", "--wechat", "live"};
        // Each pass removes the omitted flag together with the value after it, two elements.
        // Dropping "--sms" leaves {"mireva-server", "--wechat", "live"}, which must fail to parse
        // with a nonzero exit code.
        partial.erase(std::find(partial.begin(), partial.end(), omitted),
                      std::find(partial.begin(), partial.end(), omitted) + 2);
        std::vector<char*> partialArgv;
        for (auto& a : partial) partialArgv.push_back(a.data());
        exitCode = 0;
        EXPECT_FALSE(parseCommandLine(static_cast<int>(partialArgv.size()), partialArgv.data(), exitCode)) << omitted;
        EXPECT_NE(exitCode, 0) << omitted;
    }

    struct Case {
        const char* listen;
        const char* sms;
        const char* wechat;
        const char* proxy;
        const char* publicUrl;
        // The refusal text is matched as a substring of the invalid_argument message, not compared
        // whole.
        const char* refusal; // a part of the reason given, "" when accepted
    };
    // The rows expect the following. A non-loopback listener with live back ends needs
    // --public-url. The dev back ends need a loopback listener and refuse a trusted proxy or a
    // non-loopback public URL. "localhost" and "[::1]" count as loopback. A missing port or a port
    // above 65535 is refused.
    const Case cases[] = {
        {"0.0.0.0:8787", "webhook", "live", "", "https://mireva.example.com", ""},
        {"0.0.0.0:8787", "webhook", "live", "", "", "--public-url"},
        {"192.0.2.7:8787", "tencent", "live", "", "", "--public-url"},
        {"localhost:1", "dev", "dev", "", "", ""},
        {"127.0.0.1:8787", "dev", "dev", "", "http://[::1]:8787/", ""},
        {"127.0.0.1:8787", "tencent", "live", "127.0.0.1", "https://mireva.example.com", ""},
        {"127.0.0.1:8787", "", "live", "", "", "--sms"},
        {"127.0.0.1:8787", "tencent", "", "", "", "--wechat"},
        {"0.0.0.0:8787", "dev", "live", "", "", "--sms dev serves only a loopback listener"},
        {"0.0.0.0:8787", "webhook", "dev", "", "", "--wechat dev serves only a loopback listener"},
        // The documented deployment behind nginx listens on loopback: the proxy and the public
        // address show that outside clients arrive.
        {"127.0.0.1:8787", "dev", "live", "127.0.0.1", "", "--sms dev refuses --trusted-proxy"},
        {"127.0.0.1:8787", "tencent", "dev", "127.0.0.1", "", "--wechat dev refuses --trusted-proxy"},
        {"127.0.0.1:8787", "webhook", "dev", "", "https://mireva.example.com", "--wechat dev refuses the public"},
        {"127.0.0.1:8787", "dev", "live", "", "http://192.0.2.7:8787", "--sms dev refuses the public"},
        {"127.0.0.1", "dev", "dev", "", "", "HOST:PORT"},
        {"127.0.0.1:70000", "dev", "dev", "", "", "port"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.listen) + " " + k.sms + " " + k.wechat + " " + k.proxy + " " + k.publicUrl);
        Config x;
        x.listen = k.listen;
        x.sms.backend = k.sms;
        x.wechat.mode = k.wechat;
        // An empty proxy string leaves trustedProxies at its default instead of storing one empty
        // entry.
        if (*k.proxy) x.trustedProxies = {k.proxy};
        x.wechat.publicUrl = k.publicUrl;
        if (!*k.refusal) {
            EXPECT_NO_THROW(validate(x));
            continue;
        }
        try {
            validate(x);
            // Reaching this line means a row that should be refused was accepted.
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(k.refusal), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(hostOfUrl("https://user@[::1]:8787/x?y"), "::1");
    EXPECT_EQ(hostOfUrl("http://localhost"), "localhost");
}

class Transport : public BackendTest {};

TEST_P(Transport, HealthRoutingAndErrorBodies) {
    // GetParam selects the storage back end, so each Transport test runs once per back end.
    TestService s(GetParam());
    auto health = s.get("/healthz");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.json["status"], "ok");
    // "/auth/profile" lacks the "/api" prefix and "/" has no route. Both get 404 with the same
    // text under "message" and "error".
    for (const char* path : {"/api/nothing", "/auth/profile", "/"}) {
        auto r = s.get(path);
        EXPECT_EQ(r.status, 404) << path;
        EXPECT_EQ(r.json["message"], "接口不存在");
        EXPECT_EQ(r.json["error"], "接口不存在");
    }
    // The login route exists only for POST, so GET gets 405 instead of 404.
    EXPECT_EQ(s.get("/api/auth/login").status, 405);
    // The body limit is 8 MiB.
    auto large = call(s.port(), "POST", "/api/auth/login", std::nullopt, {}, std::string(8 * 1024 * 1024 + 1, ' '));
    EXPECT_EQ(large.status, 413);
    EXPECT_EQ(large.json["message"], "请求内容过大");
    auto fits = call(s.port(), "POST", "/api/auth/login", std::nullopt, {}, std::string(8 * 1024 * 1024, ' '));
    // Exactly 8388608 bytes passes the size check and reaches the login handler, which rejects a
    // body of spaces with 400. The limit is therefore inclusive.
    EXPECT_EQ(fits.status, 400);
}

TEST_P(Transport, AccessLogHasNoQueryBodyOrToken) {
    std::ostringstream log;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log);
    auto previous = spdlog::default_logger();
    // Until the previous logger is restored, every log line in the process goes to the string
    // stream.
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("capture", sink));
    spdlog::set_level(spdlog::level::info);
    {
        // The service lives in this inner scope, so anything it logs while shutting down is still
        // captured before the logger is swapped back.
        TestService s(GetParam());
        const auto token = s.registerUser("13812345678", "pass1234");
        s.get("/api/auth/profile", token);
        s.get("/api/auth/login/wechat/poll?sessionId=feedfacefeedface");
    }
    spdlog::set_default_logger(previous);
    // The level is set back to warn after being raised to info for the capture.
    spdlog::set_level(spdlog::level::warn);
    const auto text = log.str();
    // An access line carries the method, the path without its query, and the status. The poll for
    // an unknown session logs 404 with no query.
    EXPECT_NE(text.find("GET /api/auth/profile 200"), std::string::npos) << text;
    EXPECT_NE(text.find("GET /api/auth/login/wechat/poll 404"), std::string::npos) << text;
    // The query value, the password, the authorization scheme and the query parameter's name must
    // all be absent from the log.
    for (const char* secret : {"feedface", "pass1234", "Bearer", "sessionId"}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
}

// Per-address limits count the forwarded client only when the peer is a trusted proxy.
TEST_P(Transport, ClientAddressFromTrustedProxyOnly) {
    for (bool trusted : {false, true}) {
        SCOPED_TRACE(trusted ? "trusted" : "not trusted");
        Config c;
        // Only the second pass uses the behindProxy() configuration, so the forwarded header
        // counts only there.
        if (trusted) c = behindProxy();
        TestService s(GetParam(), c);
        // The phone cycles through ten numbers by i % 10. X-Forwarded-For always has a forged
        // first entry and `client` as its last.
        auto send = [&](int i, const std::string& client) {
            return call(s.port(), "POST", "/api/auth/send-code", json{{"phone", "1390000000" + std::to_string(i % 10)}},
                        {}, {}, {{"X-Forwarded-For", "198.51.100.7, " + client}});
        };
        // Twenty sends from one client all succeed, so the limit is not reached before the 21st.
        for (int i = 0; i < 20; ++i) ASSERT_EQ(send(i, "203.0.113.1").status, 200);
        // A forged first entry changes nothing: the proxy's own (last) entry counts.
        EXPECT_EQ(send(0, "203.0.113.1").status, 429);
        EXPECT_EQ(send(1, "203.0.113.2").status, trusted ? 200 : 429);
        // An entry that is no address counts as the proxy's own: invented names escape no limit.
        for (int i = 0; i < 20; ++i) {
            auto r =
                call(s.port(), "POST", "/api/auth/send-code", json{{"phone", "1370000000" + std::to_string(i % 10)}},
                     {}, {}, {{"X-Forwarded-For", "client-" + std::to_string(i) + "\xFF"}});
            // Trusted, these fall back to the proxy's own address, which has used none of its
            // allowance yet, so twenty pass. Untrusted, the loopback peer is already over its
            // limit and every one gets 429.
            ASSERT_EQ(r.status, trusted ? 200 : 429) << i;
        }
        // This is the 21st request charged to the proxy's own address, so it is refused in both
        // passes.
        EXPECT_EQ(call(s.port(), "POST", "/api/auth/send-code", json{{"phone", "13600000000"}}, {}, {},
                       {{"X-Forwarded-For", "client-x"}})
                      .status,
                  429);
    }
}

TEST(ServerTest, GracefulStopFinishesRequestsInFlight) {
    std::promise<void> entered, release;
    auto released = release.get_future().share();
    // A single worker whose handler signals entry and then blocks until released keeps exactly one
    // request in flight.
    Server server(ServerOptions{.host = "127.0.0.1", .port = 0, .workers = 1, .accessLog = false}, [&](Request&) {
        entered.set_value();
        released.wait();
        return Response::json({{"done", true}});
    });
    const auto port = server.start();
    auto inFlight = std::async(std::launch::async, [&] { return call(port, "GET", "/slow"); });
    // stop is called only once the handler is running, so it lands mid-request.
    entered.get_future().wait();
    server.stop();
    // No new connections once stopping.
    for (int i = 0; i < 100; ++i) {
        try {
            call(port, "GET", "/other");
        } catch (const std::runtime_error&) {
            break;
        }
        std::this_thread::yield();
    }
    EXPECT_THROW(call(port, "GET", "/other"), std::runtime_error);
    // Only now does the held request finish. Its reply must still arrive complete, with status
    // 200.
    release.set_value();
    auto reply = inFlight.get();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.json["done"], true);
    // wait returns once the in-flight work has ended.
    server.wait();
}

// Sends `partial` on a raw connection and waits for the server to close it; false when it
// stays open for 5 s.
bool closedBy(std::uint16_t port, const std::string& partial) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connect returns false, the same result as a connection left open.
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return false;
    }
    timeval limit{5, 0};
    // The 5 s receive timeout bounds each recv. A timeout makes recv return -1, which ends the
    // loop with a false result.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (!partial.empty()) send(fd, partial.data(), partial.size(), 0);
    char buf[512];
    ssize_t n;
    // Any answer is drained and discarded. Only an orderly close (recv returning 0) counts.
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0) {
    }
    close(fd);
    return n == 0;
}

// A client connection on a loopback socket, made before it connects; every wait is bounded.
class RawClient {
public:
    struct Answer {
        long status = 0; // 0: closed without an answer
        std::string body;
    };
    // The socket is created without connecting, so a client can hold its handle before the process
    // runs out of handles and connect later.
    RawClient()
        : fd_(socket(AF_INET, SOCK_STREAM, 0)) {}
    explicit RawClient(std::uint16_t port)
        : RawClient() {
        connectTo(port);
    }
    ~RawClient() { close(fd_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    void connectTo(std::uint16_t port) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval limit{5, 0};
        // The receive timeout is set before connecting, so every later recv in get and closed is
        // bounded. A failed connect throws.
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect");
    }
    // One GET on the connection, kept open.
    Answer get(const std::string& path) {
        // No "Connection: close" header is sent, so the connection stays open for closed() or a
        // further request.
        const std::string request = "GET " + path + " HTTP/1.1\r\nHost: a\r\n\r\n";
        send(fd_, request.data(), request.size(), MSG_NOSIGNAL);
        std::string data;
        char buf[4096];
        for (;;) {
            const auto end = data.find("\r\n\r\n");
            if (end != std::string::npos) {
                const auto length = data.find("Content-Length: ");
                // Skipping length + 16 passes over "Content-Length: " (16 characters), and stoul
                // stops at the "\r". A missing header means an empty body. The match is
                // case-sensitive.
                const std::size_t size = length == std::string::npos ? 0 : std::stoul(data.substr(length + 16));
                // The status is the three characters after "HTTP/1.1 ", at offset 9. The method
                // returns once the whole body declared by Content-Length has arrived.
                if (data.size() >= end + 4 + size) return {std::stol(data.substr(9, 3)), data.substr(end + 4, size)};
            }
            const auto n = recv(fd_, buf, sizeof buf, 0);
            // A close or timeout before the answer is complete returns the default Answer, with
            // status 0.
            if (n <= 0) return {};
            data.append(buf, static_cast<std::size_t>(n));
        }
    }
    // True when the server closes the connection within 5 s.
    bool closed() {
        char buf[512];
        ssize_t n;
        // The loop discards data until recv returns 0 (closed) or -1 (the 5 s timeout).
        while ((n = recv(fd_, buf, sizeof buf, 0)) > 0) {
        }
        return n == 0;
    }

private:
    // The descriptor is owned and closed in the destructor. Copies are deleted so it is closed
    // exactly once.
    int fd_;
};

TEST(ServerTest, ConnectionLimitsPerAddressAndForTheInstance) {
    const auto handler = [](Request& r) {
        return Response::json({{"path", r.path}});
    };
    {
        ServerOptions options{.host = "127.0.0.1", .port = 0, .workers = 1, .accessLog = false};
        options.maxConnectionsPerAddress = 2;
        Server server(options, handler);
        const auto port = server.start();
        // The first client is held on the heap so it can be dropped mid-scope with reset().
        auto first = std::make_unique<RawClient>(port);
        RawClient second(port);
        EXPECT_EQ(first->get("/x").status, 200);
        EXPECT_EQ(second.get("/x").status, 200);
        RawClient third(port); // one address, a third connection: closed unanswered
        EXPECT_TRUE(third.closed());
        // A connection that ends gives its place back.
        first.reset();
        long status = 0;
        // The server sees the close asynchronously, so the test retries for about a second (100 ×
        // 10 ms).
        for (int i = 0; i < 100 && status != 200; ++i) {
            if (i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // Each temporary client closes at the end of the statement, giving back the slot it
            // used for the next try.
            status = RawClient(port).get("/x").status;
        }
        EXPECT_EQ(status, 200);
    }
    {
        // Behind a trusted proxy every client shares its address: only the instance limit counts.
        ServerOptions options{.host = "127.0.0.1", .port = 0, .workers = 1, .accessLog = false};
        options.maxConnections = 2;
        options.healthReserve = 1;
        options.maxConnectionsPerAddress = 1;
        options.trustedProxies = {"127.0.0.1"};
        Server server(options, handler);
        const auto port = server.start();
        RawClient first(port), second(port);
        EXPECT_EQ(first.get("/x").status, 200);
        EXPECT_EQ(second.get("/x").status, 200);
        // Beyond the limit a connection of the reserve answers /healthz only, once.
        RawClient busy(port);
        // The third connection falls into the reserve. Any path but /healthz gets the 503 busy
        // answer, then the connection is closed.
        auto refused = busy.get("/x");
        EXPECT_EQ(refused.status, 503);
        EXPECT_EQ(json::parse(refused.body)["message"], "服务器繁忙，请稍后再试");
        EXPECT_TRUE(busy.closed());
        RawClient health(port);
        EXPECT_EQ(health.get("/healthz").status, 200);
        // Even a /healthz request on the reserve is answered once, after which the connection is
        // closed.
        EXPECT_TRUE(health.closed());
        RawClient reserve(port), beyond(port); // the reserve is taken: nothing more
        EXPECT_TRUE(beyond.closed());
    }
}

// Counts the log messages that contain a text.
class CountingSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit CountingSink(std::string text)
        : text_(std::move(text)) {}
    // count_ is atomic because the test thread reads it without the sink's mutex while logging
    // threads write it.
    int count() const { return count_; }

protected:
    void sink_it_(const spdlog::details::log_msg& message) override {
        // Only the message payload is searched, not the formatted line with its prefix.
        if (std::string_view(message.payload.data(), message.payload.size()).find(text_) != std::string_view::npos) {
            ++count_;
        }
    }
    void flush_() override {}

private:
    std::string text_;
    std::atomic<int> count_{0};
};

TEST(ServerTest, AcceptPausesWhenTheProcessRunsOutOfHandles) {
    auto sink = std::make_shared<CountingSink>("accept failed");
    auto previous = spdlog::default_logger();
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("capture", sink));
    ServerOptions options{.host = "127.0.0.1", .port = 0, .workers = 1, .accessLog = false};
    options.acceptPause = std::chrono::milliseconds(50);
    options.logInterval = std::chrono::minutes(1);
    Server server(options, [](Request&) { return Response::json({{"ok", true}}); });
    const auto port = server.start();
    std::vector<std::unique_ptr<RawClient>> clients;
    // The sockets are made now, while handles are still free. connectTo later only connects them.
    for (int i = 0; i < 8; ++i) clients.push_back(std::make_unique<RawClient>());

    // No handle is left: the lowest free number is the limit. Connecting needs none.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // dup(0) returns the lowest free descriptor number. Setting the soft limit to that number
    // blocks every new descriptor, including the server's accepted ones. For example, if 0–9 are
    // in use, dup returns 10, and a limit of 10 allows only 0–9.
    const int lowestFree = dup(0);
    close(lowestFree);
    rlimit exhausted = saved;
    // Only the soft limit changes. The hard limit stays, so the saved value can be restored.
    exhausted.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &exhausted), 0);
    for (auto& c : clients) c->connectTo(port);
    // The test waits up to 5 s for the first "accept failed" line.
    for (int i = 0; i < 500 && sink->count() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // a spinning accept would log thousands of lines
    const int logged = sink->count();
    // Handles are restored before any assertion, so a failure here cannot leave the process unable
    // to open descriptors.
    setrlimit(RLIMIT_NOFILE, &saved);
    spdlog::set_default_logger(previous);
    // Retries come every 50 ms, but with a one-minute log interval the test expects exactly one
    // line.
    EXPECT_EQ(logged, 1);
    // Handles are back: the waiting clients are served.
    for (auto& c : clients) EXPECT_EQ(c->get("/x").status, 200);
}

TEST(ServerTest, IdleAndSlowConnectionsAreClosed) {
    ServerOptions options{.host = "127.0.0.1", .port = 0, .workers = 1, .accessLog = false};
    options.idleTimeout = std::chrono::milliseconds(150);
    options.readTimeout = std::chrono::milliseconds(150);
    Server server(options, [](Request&) { return Response::json({{"ok", true}}); });
    const auto port = server.start();
    // A connection that sends nothing must be closed by the idle timeout.
    EXPECT_TRUE(closedBy(port, ""));
    // Ten body bytes are declared but only two are sent, so the read timeout must close the
    // connection.
    EXPECT_TRUE(closedBy(port, "POST /x HTTP/1.1\r\nHost: a\r\nContent-Length: 10\r\n\r\nab"));
    // A header cut off mid-line must likewise be closed by the read timeout.
    EXPECT_TRUE(closedBy(port, "GET /x HTTP/1.1\r\nHost: a\r\nX-Slow: "));
    // After closing the stalled connections, the server still serves a normal request.
    EXPECT_EQ(call(port, "GET", "/x").status, 200);
}

TEST_P(Transport, TextThatIsNotUtf8IsRefused) {
    TestService s(GetParam());
    const auto token = s.registerUser("13812345678");
    // After percent-decoding, each request carries a malformed UTF-8 sequence: in a query value,
    // in a path parameter, or in a query parameter's name.
    const std::pair<const char*, const char*> requests[] = {
        {"GET", "/api/auth/wechat/dev/confirm?state=x&name=%C0%80"}, // would become a stored name
        {"GET", "/api/auth/login/wechat/poll?sessionId=%ED%A0%80"},
        {"POST", "/api/todos/%C0%AF/toggle"},
        {"DELETE", "/api/team/members/%F4%90%80%80"},
        {"GET", "/api/auth/profile?x%FF=1"},
    };
    for (const auto& [method, path] : requests) {
        auto r = call(s.port(), method, path, std::nullopt, token);
        EXPECT_EQ(r.status, 400) << path << " " << r.body;
        EXPECT_EQ(r.json.value("message", ""), "请求格式错误") << path;
    }
    // A well-formed three-byte sequence in the query is accepted.
    EXPECT_EQ(s.get("/api/auth/profile?x=%E4%B8%AD", token).status, 200);
}

TEST_P(Transport, StorageTransactionsAndMigrations) {
    TestService s(GetParam());
    auto& db = s.app().database();
    // A failed transaction leaves nothing behind.
    EXPECT_THROW(db.write([](db::Transaction& tx) {
        // The exception thrown inside write must roll back this insert.
        tx.execute("INSERT INTO service_keys (name, value) VALUES (?, ?)", {"k", "v"});
        throw std::runtime_error("abort");
    }),
                 std::runtime_error);
    EXPECT_FALSE(
        db.read([](db::Transaction& tx) { return tx.one("SELECT value FROM service_keys WHERE name = 'k'"); }));
    // Duplicates are reported as constraint errors; values travel only as parameters.
    db.write([](db::Transaction& tx) {
        tx.execute("INSERT INTO service_keys (name, value) VALUES (?, ?)", {"k", "it's"});
    });
    // A second row with the same name throws ConstraintError, not a generic error.
    EXPECT_THROW(db.write([](db::Transaction& tx) {
        tx.execute("INSERT INTO service_keys (name, value) VALUES (?, ?)", {"k", "again"});
    }),
                 db::ConstraintError);
    EXPECT_EQ(db.read([](db::Transaction& tx) {
        return tx.one("SELECT value FROM service_keys WHERE name = ?", {"k"})->text(0);
    }),
              "it's");
    // Migrating again changes nothing.
    auto migrations = [&db] {
        return db.read(
            [](db::Transaction& tx) { return tx.one("SELECT COUNT(*) FROM schema_migrations")->integer(0); });
    };
    const auto applied = migrations();
    // Running the migrations again must add no rows to schema_migrations.
    db::migrate(db);
    EXPECT_EQ(migrations(), applied);
}

// Owner, group and other bits of a file.
unsigned modeOf(const std::filesystem::path& path) {
    struct stat st {};
    // 01000 lies above any 0777 mask, so a missing file fails every comparison with 0700 or 0600.
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 01000;
}

TEST(Storage, SqliteFilesArePrivateWhateverTheUmask) {
    // The masks are 022, 0, and 0277, which even removes owner write. The files must end up 0700
    // and 0600 under all three.
    for (const mode_t mask : {mode_t{022}, mode_t{0}, mode_t{0277}}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        TempDir dir;
        const auto folder = dir.path() / "data" / "mireva";
        const auto file = folder / "service.sqlite";
        // An earlier run left a world-readable journal behind.
        std::filesystem::create_directories(dir.path() / "stale");
        std::ofstream(dir.path() / "stale" / "old.sqlite-wal").flush();
        // The leftover journal is made world-readable, 0644, before any database is opened.
        std::filesystem::permissions(dir.path() / "stale" / "old.sqlite-wal", std::filesystem::perms(0644));
        // The umask is in force while the databases create their files and folders, and is
        // restored before the checks.
        const mode_t previous = ::umask(mask);
        {
            auto db = db::open("sqlite:" + file.string(), 2);
            db::migrate(*db);
            db->write(
                [](db::Transaction& tx) { tx.execute("INSERT INTO service_keys (name, value) VALUES ('a', 'b')"); });
            // Opening the stale database must also tighten its existing -wal file to 0600.
            auto stale = db::open("sqlite:" + (dir.path() / "stale" / "old.sqlite").string(), 1);
            ::umask(previous);
            EXPECT_EQ(modeOf(dir.path() / "data"), 0700u);
            EXPECT_EQ(modeOf(folder), 0700u);
            // The main file, its -wal and its -shm are each checked.
            for (const char* suffix : {"", "-wal", "-shm"}) {
                EXPECT_EQ(modeOf(file.string() + suffix), 0600u) << suffix;
            }
            EXPECT_EQ(modeOf(dir.path() / "stale" / "old.sqlite"), 0600u);
            EXPECT_EQ(modeOf(dir.path() / "stale" / "old.sqlite-wal"), 0600u);
        }
    }
}

// The figures for the operator: on their own loopback listener, only when asked for.
TEST_P(Transport, MetricsOnTheirOwnListener) {
    {
        TestService plain(GetParam());
        // A metrics port of 0 means no metrics listener was started.
        EXPECT_EQ(plain.app().metricsPort(), 0);
        EXPECT_EQ(plain.get("/metrics").status, 404);
    }
    Config c;
    c.metrics = true;
    // Port 0 lets the metrics listener take any free port.
    c.metricsListen = "127.0.0.1:0";
    TestService s(GetParam(), c);
    ASSERT_NE(s.app().metricsPort(), 0);
    const auto token = s.registerUser("13812345678"); // sends one SMS code
    ASSERT_EQ(s.get("/api/todos", token).status, 200);
    ASSERT_EQ(s.get("/api/todos", token).status, 200);
    // The encoded slash keeps "a%2Fb" as one id, and the request is counted under the route
    // pattern, not the raw path.
    ASSERT_EQ(s.post("/api/todos/a%2Fb/toggle", json::object(), token).status, 404);
    // Unmatched paths are counted under "other". This request and the /metrics request on the
    // service listener make the two counted.
    ASSERT_EQ(s.get("/api/no/such/thing").status, 404);
    // The stream is kept open so event_streams_open reads 1 when scraped.
    EventStream stream(s.port(), "/api/stream/events?token=" + token);
    ASSERT_TRUE(stream.next());
    // A query on a missing table throws and should raise the database error counter.
    EXPECT_THROW(s.app().database().read([](db::Transaction& tx) { tx.query("SELECT * FROM no_such_table"); }),
                 std::exception);
    EXPECT_EQ(s.get("/metrics").status, 404); // not on the service's own listener

    const auto figures = call(s.app().metricsPort(), "GET", "/metrics");
    ASSERT_EQ(figures.status, 200);
    EXPECT_EQ(figures.header("content-type"), "text/plain; version=0.0.4; charset=utf-8");
    const auto& text = figures.body;
    for (const char* line : {
             "mireva_http_requests_total{route=\"/api/todos\",method=\"GET\",status=\"200\"} 2\n",
             "mireva_http_requests_total{route=\"/api/todos/{id}/toggle\",method=\"POST\",status=\"404\"} 1\n",
             "mireva_http_requests_total{route=\"other\",method=\"GET\",status=\"404\"} 2\n",
             "mireva_event_streams_open 1\n",
             "mireva_sms_sent_total 1\n",
             "mireva_sms_failed_total 0\n",
             "# TYPE mireva_http_request_duration_seconds histogram\n",
         }) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    // Every counted request is in the histogram; the failed statement is a database error.
    const auto valueOf = [&](const std::string& name) {
        // valueOf looks for "\n", the name, and a space. name.size() + 2 skips the newline and
        // space to the number. An absent series gives -1.
        const auto at = text.find("\n" + name + " ");
        return at == std::string::npos ? -1.0 : std::stod(text.substr(at + name.size() + 2));
    };
    // Every observation falls in the +Inf bucket, so its count must equal the histogram's total.
    EXPECT_EQ(valueOf("mireva_http_request_duration_seconds_count"),
              valueOf("mireva_http_request_duration_seconds_bucket{le=\"+Inf\"}"));
    EXPECT_GE(valueOf("mireva_http_request_duration_seconds_count"), 7);
    EXPECT_GE(valueOf("mireva_database_errors_total"), 1);
}

TEST(MetricsTest, SmsRefusalsAndDefaults) {
    struct Refusing final : SmsSender {
        // This sender throws on every send, so every message through it is a failure.
        void send(const SmsMessage&) override { throw std::runtime_error("refused"); }
    };
    Metrics metrics;
    auto sms = countingSms(std::make_unique<Refusing>(), metrics);
    // The wrapper lets the failure reach the caller and still counts it as failed.
    EXPECT_THROW(sms->send({"13800000000", "x", "code", {}}), std::runtime_error);
    EXPECT_NE(metrics.text().find("mireva_sms_failed_total 1\n"), std::string::npos);
    // A latency of exactly a bucket's bound counts in that bucket.
    metrics.countRequest("/healthz", "GET", 200, 0.005);
    EXPECT_NE(metrics.text().find("mireva_http_request_duration_seconds_bucket{le=\"0.0025\"} 0\n"), std::string::npos);
    EXPECT_NE(metrics.text().find("mireva_http_request_duration_seconds_bucket{le=\"0.005\"} 1\n"), std::string::npos);
    EXPECT_EQ(Config{}.metrics, false);
    // rfind at position 0 is a prefix test: the default metrics listener is on 127.0.0.1.
    EXPECT_EQ(Config{}.metricsListen.rfind("127.0.0.1:", 0), 0u);
}

MIREVA_BACKENDS(Transport);

} // namespace
} // namespace mireva::service::test
