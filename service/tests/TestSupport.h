#pragma once

#include "App.h"
#include "core/Clock.h"
#include "db/Database.h"
#include "http/Server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace mireva::service::test {

// A folder removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A database URL for one test: a SQLite file in dir, or a fresh schema of the PostgreSQL
// cluster named by MIREVA_TEST_POSTGRES_URL (dropped again by the destructor).
class TestDatabase {
public:
    TestDatabase(const std::string& backend, const std::filesystem::path& dir);
    ~TestDatabase();
    const std::string& url() const { return url_; }
    // False for "postgres" when no cluster is configured.
    static bool available(const std::string& backend);

private:
    std::string url_;
    std::string baseUrl_;
    std::string schema_;
};

struct Reply {
    long status = 0;
    std::string body;
    nlohmann::json json;                                      // null when the body is not JSON
    std::vector<std::pair<std::string, std::string>> headers; // names in lower case
    std::string header(const std::string& name) const {
        for (const auto& [n, v] : headers) {
            if (n == name) return v;
        }
        return {};
    }
};

// A real HTTP call to 127.0.0.1:port.
Reply call(std::uint16_t port, const std::string& method, const std::string& path,
           const std::optional<nlohmann::json>& body = std::nullopt, const std::string& token = {},
           const std::string& rawBody = {}, const std::vector<std::pair<std::string, std::string>>& headers = {});

// A running service on a free loopback port, with a manual clock, the dev SMS outbox and
// dev WeChat unless the overrides choose otherwise; passwords hashed at the smallest argon2id
// cost to keep tests fast. The dev outbox refuses a trusted proxy or a public address: with
// `sms.backend = "webhook"` and no URL, messages go to a gateway the test runs on loopback,
// which writes them to the same outbox file.
class TestService {
public:
    explicit TestService(const std::string& backend, Config overrides = {});
    // A second instance on the database of another (both run until destroyed).
    TestService(const TestService& sameDatabase, Config overrides);
    ~TestService();

    Reply get(const std::string& path, const std::string& token = {}) { return call(port_, "GET", path, {}, token); }
    Reply post(const std::string& path, const nlohmann::json& body, const std::string& token = {}) {
        return call(port_, "POST", path, body, token);
    }
    Reply put(const std::string& path, const nlohmann::json& body, const std::string& token = {}) {
        return call(port_, "PUT", path, body, token);
    }
    Reply del(const std::string& path, const std::string& token = {}) { return call(port_, "DELETE", path, {}, token); }

    // The code of the last message the outbox holds for phone ("" when none).
    std::string lastCode(const std::string& phone) const;
    std::vector<nlohmann::json> outbox() const;

    // Registers phone with password through the API; returns the token.
    std::string registerUser(const std::string& phone, const std::string& password = "abc123");

    ManualClock& clock() { return clock_; }
    App& app() { return *app_; }
    std::uint16_t port() const { return port_; }
    const std::filesystem::path& dir() const { return dir_.path(); }

private:
    Config prepare(Config overrides);

    TempDir dir_;
    std::optional<TestDatabase> database_;
    std::string url_;
    std::unique_ptr<Server> smsGateway_;
    ManualClock clock_;
    std::unique_ptr<App> app_;
    std::uint16_t port_ = 0;
};

// Settings of a service behind a reverse proxy on 127.0.0.1, whose X-Forwarded-For names the
// client: the development back ends refuse that, so SMS goes to the loopback gateway and WeChat
// is live (with placeholder credentials; tests that use it never reach it).
Config behindProxy(Config c = {});

// Parameterised over the back ends; PostgreSQL cases skip when no cluster is configured.
class BackendTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (!TestDatabase::available(GetParam())) GTEST_SKIP() << "MIREVA_TEST_POSTGRES_URL is not set";
    }
};

std::string backendName(const ::testing::TestParamInfo<std::string>& info);

// One message of an event stream.
struct StreamEvent {
    std::string name; // "" for the default message
    nlohmann::json data;
};

// A raw event-stream client on a loopback socket; every wait is bounded.
class EventStream {
public:
    // receiveBuffer > 0: the socket's receive buffer, small for a reader that falls behind soon.
    EventStream(std::uint16_t port, const std::string& target,
                const std::vector<std::pair<std::string, std::string>>& headers = {}, int receiveBuffer = 0);
    ~EventStream();
    EventStream(const EventStream&) = delete;
    EventStream& operator=(const EventStream&) = delete;

    long status() const { return status_; }
    const std::string& head() const { return head_; }
    // The next message, or nothing when none arrives within timeoutMs.
    std::optional<StreamEvent> next(int timeoutMs = 5000);
    // The next message with this name, skipping others.
    std::optional<StreamEvent> nextNamed(const std::string& name, int timeoutMs = 5000);
    int comments() const { return comments_; }
    const std::string& retry() const { return retry_; }
    // Reads what arrives within timeoutMs (comments included); true when a comment came.
    bool waitComment(int timeoutMs);
    // True when the service closes the stream within timeoutMs; what arrives first is dropped.
    bool ended(int timeoutMs);

private:
    bool fill(int timeoutMs);
    int fd_ = -1;
    long status_ = 0;
    std::string head_;
    std::string buffer_;
    std::string retry_;
    int comments_ = 0;
    bool ended_ = false;
};

#define MIREVA_BACKENDS(suite)                                                                                         \
    INSTANTIATE_TEST_SUITE_P(Backends, suite, ::testing::Values("sqlite", "postgres"), backendName)

} // namespace mireva::service::test
