// The transport, the router, configuration, input rules and the storage layer.
#include "TestSupport.h"

#include "accounts/Validation.h"
#include "http/Router.h"
#include "http/Server.h"

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <sstream>
#include <thread>

namespace mireva::service::test {
namespace {

using nlohmann::json;

TEST(Rules, PhonePattern) {
    const std::pair<const char*, bool> cases[] = {
        {"13812345678", true},  {"19999999999", true}, {"12812345678", false},
        {"23812345678", false}, {"1381234567", false}, {"138123456789", false},
        {"1381234567a", false}, {"", false},           {"wx_abc", false},
    };
    for (const auto& [phone, valid] : cases) EXPECT_EQ(isValidPhone(phone), valid) << phone;
    EXPECT_EQ(middleDigits("13812345678"), "1234");
}

TEST(Rules, PasswordRule) {
    const std::pair<const char*, bool> cases[] = {
        {"abc123", true},  {"ABC123", true}, {"a1a1a1a1", true},   {"密码密码a1", true}, {"abcdef", false},
        {"123456", false}, {"ab12", false},  {"密码密码1", false}, {"abc\n123", false},  {"", false},
    };
    for (const auto& [password, ok] : cases) EXPECT_EQ(isAcceptablePassword(password), ok) << password;
    EXPECT_FALSE(isAcceptablePassword(std::string(300, 'a') + "1"));
}

TEST(RouterTest, MatchesParametersAndMethods) {
    Router router;
    router.add("POST", "/todos/{id}/toggle", [](const Request& r) {
        return Response::json({{"id", r.params.at("id")}});
    });
    router.add("GET", "/boom", [](const Request&) -> Response { throw std::runtime_error("secret detail"); });
    Request r;
    r.method = "POST";
    r.path = "/todos/a%20b/toggle";
    EXPECT_EQ(json::parse(router.dispatch(r).body)["id"], "a b");
    r.method = "GET";
    EXPECT_EQ(router.dispatch(r).status, 405);
    r.path = "/todos/x";
    EXPECT_EQ(router.dispatch(r).status, 404);
    r.path = "/boom";
    auto failed = router.dispatch(r);
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(failed.body.find("secret detail"), std::string::npos);
}

TEST(ConfigTest, FlagsEnvironmentAndChecks) {
    setenv("MIREVA_SMS_QUOTA", "25", 1);
    std::vector<std::string> args = {
        "mireva-server", "--listen",       "127.0.0.1:9000", "--database", "sqlite:/tmp/x.db", "--sms", "dev",
        "--sms-outbox",  "/tmp/out.jsonl", "--wechat",       "dev"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    int exitCode = 0;
    auto c = parseCommandLine(static_cast<int>(argv.size()), argv.data(), exitCode);
    unsetenv("MIREVA_SMS_QUOTA");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->database, "sqlite:/tmp/x.db");
    EXPECT_EQ(c->sms.outbox, "/tmp/out.jsonl");
    EXPECT_EQ(c->smsQuota, 25);
    validate(*c);
    EXPECT_EQ(c->host, "127.0.0.1");
    EXPECT_EQ(c->port, 9000);
    EXPECT_EQ(c->wechat.publicUrl, "http://127.0.0.1:9000");

    struct Case {
        const char* listen;
        const char* sms;
        const char* wechat;
        bool ok;
    };
    const Case cases[] = {
        {"0.0.0.0:8787", "dev", "live", false},    // the outbox is for a developer machine only
        {"0.0.0.0:8787", "webhook", "dev", false}, // so is the WeChat stand-in
        {"0.0.0.0:8787", "webhook", "live", true}, {"localhost:1", "dev", "dev", true},
        {"127.0.0.1", "dev", "dev", false},        {"127.0.0.1:70000", "dev", "dev", false},
    };
    for (const auto& k : cases) {
        Config x;
        x.listen = k.listen;
        x.sms.backend = k.sms;
        x.wechat.mode = k.wechat;
        if (k.ok) {
            EXPECT_NO_THROW(validate(x)) << k.listen;
        } else {
            EXPECT_THROW(validate(x), std::invalid_argument) << k.listen << " " << k.sms << " " << k.wechat;
        }
    }
}

class Transport : public BackendTest {};

TEST_P(Transport, HealthRoutingAndErrorBodies) {
    TestService s(GetParam());
    auto health = s.get("/healthz");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.json["status"], "ok");
    for (const char* path : {"/api/nothing", "/auth/profile", "/"}) {
        auto r = s.get(path);
        EXPECT_EQ(r.status, 404) << path;
        EXPECT_EQ(r.json["message"], "接口不存在");
        EXPECT_EQ(r.json["error"], "接口不存在");
    }
    EXPECT_EQ(s.get("/api/auth/login").status, 405);
    // The body limit is 8 MiB.
    auto large = call(s.port(), "POST", "/api/auth/login", std::nullopt, {}, std::string(8 * 1024 * 1024 + 1, ' '));
    EXPECT_EQ(large.status, 413);
    EXPECT_EQ(large.json["message"], "请求内容过大");
    auto fits = call(s.port(), "POST", "/api/auth/login", std::nullopt, {}, std::string(8 * 1024 * 1024, ' '));
    EXPECT_EQ(fits.status, 400);
}

TEST_P(Transport, AccessLogHasNoQueryBodyOrToken) {
    std::ostringstream log;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log);
    auto previous = spdlog::default_logger();
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("capture", sink));
    spdlog::set_level(spdlog::level::info);
    {
        TestService s(GetParam());
        const auto token = s.registerUser("13812345678", "pass1234");
        s.get("/api/auth/profile", token);
        s.get("/api/auth/login/wechat/poll?sessionId=feedfacefeedface");
    }
    spdlog::set_default_logger(previous);
    spdlog::set_level(spdlog::level::warn);
    const auto text = log.str();
    EXPECT_NE(text.find("GET /api/auth/profile 200"), std::string::npos) << text;
    EXPECT_NE(text.find("GET /api/auth/login/wechat/poll 404"), std::string::npos) << text;
    for (const char* secret : {"feedface", "pass1234", "Bearer", "sessionId"}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
}

// Per-address limits count the forwarded client only when the peer is a trusted proxy.
TEST_P(Transport, ClientAddressFromTrustedProxyOnly) {
    for (bool trusted : {false, true}) {
        SCOPED_TRACE(trusted ? "trusted" : "not trusted");
        Config c;
        if (trusted) c.trustedProxies = {"127.0.0.1"};
        TestService s(GetParam(), c);
        auto send = [&](int i, const std::string& client) {
            return call(s.port(), "POST", "/api/auth/send-code", json{{"phone", "1390000000" + std::to_string(i % 10)}},
                        {}, {}, {{"X-Forwarded-For", "198.51.100.7, " + client}});
        };
        for (int i = 0; i < 20; ++i) ASSERT_EQ(send(i, "203.0.113.1").status, 200);
        // A forged first entry changes nothing: the proxy's own (last) entry counts.
        EXPECT_EQ(send(0, "203.0.113.1").status, 429);
        EXPECT_EQ(send(1, "203.0.113.2").status, trusted ? 200 : 429);
    }
}

TEST(ServerTest, GracefulStopFinishesRequestsInFlight) {
    std::promise<void> entered, release;
    auto released = release.get_future().share();
    Server server(ServerOptions{.host = "127.0.0.1", .port = 0, .workers = 1, .accessLog = false}, [&](Request&) {
        entered.set_value();
        released.wait();
        return Response::json({{"done", true}});
    });
    const auto port = server.start();
    auto inFlight = std::async(std::launch::async, [&] { return call(port, "GET", "/slow"); });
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
    release.set_value();
    auto reply = inFlight.get();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.json["done"], true);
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
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return false;
    }
    timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (!partial.empty()) send(fd, partial.data(), partial.size(), 0);
    char buf[512];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0) {
    }
    close(fd);
    return n == 0;
}

TEST(ServerTest, IdleAndSlowConnectionsAreClosed) {
    ServerOptions options{.host = "127.0.0.1", .port = 0, .workers = 1, .accessLog = false};
    options.idleTimeout = std::chrono::milliseconds(150);
    options.readTimeout = std::chrono::milliseconds(150);
    Server server(options, [](Request&) { return Response::json({{"ok", true}}); });
    const auto port = server.start();
    EXPECT_TRUE(closedBy(port, ""));
    EXPECT_TRUE(closedBy(port, "POST /x HTTP/1.1\r\nHost: a\r\nContent-Length: 10\r\n\r\nab"));
    EXPECT_TRUE(closedBy(port, "GET /x HTTP/1.1\r\nHost: a\r\nX-Slow: "));
    EXPECT_EQ(call(port, "GET", "/x").status, 200);
}

TEST_P(Transport, StorageTransactionsAndMigrations) {
    TestService s(GetParam());
    auto& db = s.app().database();
    // A failed transaction leaves nothing behind.
    EXPECT_THROW(db.write([](db::Transaction& tx) {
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
    EXPECT_THROW(db.write([](db::Transaction& tx) {
        tx.execute("INSERT INTO service_keys (name, value) VALUES (?, ?)", {"k", "again"});
    }),
                 db::ConstraintError);
    EXPECT_EQ(db.read([](db::Transaction& tx) {
        return tx.one("SELECT value FROM service_keys WHERE name = ?", {"k"})->text(0);
    }),
              "it's");
    // Migrating again changes nothing.
    db::migrate(db);
    EXPECT_EQ(db.read([](db::Transaction& tx) { return tx.one("SELECT COUNT(*) FROM schema_migrations")->integer(0); }),
              2);
}

MIREVA_BACKENDS(Transport);

} // namespace
} // namespace mireva::service::test
