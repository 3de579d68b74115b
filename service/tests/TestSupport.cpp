/*
 * Shared helpers for the service tests: temporary folders, one database per test (a SQLite file or
 * a fresh PostgreSQL schema), plain HTTP calls to loopback, a running App with test settings, and
 * a raw event-stream reader. TestService builds its pieces in order: the folder, then the
 * database, whose URL `prepare` puts into the Config, then the App. With a webhook SMS back end
 * and no URL, `prepare` also starts a loopback gateway. That gateway appends to the same outbox
 * file that `outbox()` and `lastCode()` read. EventStream keeps one socket and a text buffer:
 * `fill` appends received bytes, and `next` cuts whole messages off the front.
 */
#include "TestSupport.h"

#include "core/Crypto.h"
#include "net/HttpClient.h"

#include <curl/curl.h>
#include <libpq-fe.h>
#include <spdlog/spdlog.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <stdexcept>

namespace mireva::service::test {

namespace {
// A namespace-scope object, so its constructor runs once during static initialisation, before any
// test in the program calls crypto or HTTP code.
struct GlobalSetup {
    GlobalSetup() {
        crypto::initialize();
        initializeHttpClient();
        spdlog::set_level(spdlog::level::warn);
    }
} globalSetup;

// Opens a new connection for each statement and throws with the server's error text. Only
// PGRES_COMMAND_OK counts as success, so a statement that returns rows is reported as a failure.
void pgExec(const std::string& url, const std::string& sql) {
    PGconn* c = PQconnectdb(url.c_str());
    if (PQstatus(c) != CONNECTION_OK) {
        std::string e = PQerrorMessage(c);
        PQfinish(c);
        throw std::runtime_error("test PostgreSQL: " + e);
    }
    PGresult* r = PQexec(c, sql.c_str());
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    // The message is copied out before PQfinish frees the connection that owns it.
    std::string e = PQerrorMessage(c);
    PQclear(r);
    PQfinish(c);
    if (!ok) throw std::runtime_error("test PostgreSQL: " + e);
}

const char* postgresUrl() {
    const char* url = std::getenv("MIREVA_TEST_POSTGRES_URL");
    // An unset variable and an empty one both give nullptr, so both make `available("postgres")`
    // false.
    return url && *url ? url : nullptr;
}
} // namespace

TempDir::TempDir() {
    std::random_device rd;
    // Two random_device draws go into the name, so parallel test programs are unlikely to share a
    // folder.
    path_ =
        std::filesystem::temp_directory_path() / ("mireva-service-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

bool TestDatabase::available(const std::string& backend) {
    // Every backend name except "postgres" counts as available.
    return backend != "postgres" || postgresUrl();
}

TestDatabase::TestDatabase(const std::string& backend, const std::filesystem::path& dir) {
    if (backend == "sqlite") {
        url_ = "sqlite:" + (dir / "service.sqlite").string();
        return;
    }
    baseUrl_ = postgresUrl();
    // A schema of its own per test: test programs run in parallel on one cluster.
    schema_ = "t_" + crypto::randomId();
    pgExec(baseUrl_, "CREATE SCHEMA " + schema_);
    url_ = baseUrl_ + (baseUrl_.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + schema_;
}

TestDatabase::~TestDatabase() {
    // An empty schema means the SQLite case, so there is nothing to drop. Errors are swallowed
    // because a destructor must not throw.
    if (schema_.empty()) return;
    try {
        pgExec(baseUrl_, "DROP SCHEMA " + schema_ + " CASCADE");
    } catch (const std::exception&) {
    }
}

std::string backendName(const ::testing::TestParamInfo<std::string>& info) {
    return info.param;
}

Reply call(std::uint16_t port, const std::string& method, const std::string& path,
           const std::optional<nlohmann::json>& body, const std::string& token, const std::string& rawBody,
           const std::vector<std::pair<std::string, std::string>>& headers) {
    HttpCall c;
    c.method = method;
    c.url = "http://127.0.0.1:" + std::to_string(port) + path;
    // A JSON body takes precedence over rawBody. rawBody lets a test send malformed text that is
    // still labelled as JSON.
    if (body) {
        c.body = body->dump();
        c.headers.emplace_back("Content-Type", "application/json");
    } else if (!rawBody.empty()) {
        c.body = rawBody;
        c.headers.emplace_back("Content-Type", "application/json");
    }
    if (!token.empty()) c.headers.emplace_back("Authorization", "Bearer " + token);
    c.headers.insert(c.headers.end(), headers.begin(), headers.end());
    auto result = perform(c);
    Reply r;
    r.status = result.status;
    r.body = result.body;
    r.headers = result.headers;
    // Parsing does not throw; a body that is not JSON becomes null, which is what `Reply::json`
    // promises.
    r.json = nlohmann::json::parse(r.body, nullptr, false);
    if (r.json.is_discarded()) r.json = nullptr;
    return r;
}

namespace {
Config testConfig(Config c, const std::filesystem::path& dir, const std::string& url) {
    // Port 0 lets the system choose a free port; `App::start()` returns the one it bound.
    c.listen = "127.0.0.1:0";
    c.database = url;
    // The development back ends are chosen explicitly, as scripts/run does.
    if (c.sms.backend.empty()) c.sms.backend = "dev";
    if (c.wechat.mode.empty()) c.wechat.mode = "dev";
    if (c.sms.backend == "dev") c.sms.outbox = (dir / "outbox.jsonl").string();
    // A test that sets the default worker count explicitly cannot be told apart from one that sets
    // nothing, so it also gets 2.
    if (c.workers == Config{}.workers) c.workers = 2; // unless the test asks for another number
    return c;
}
} // namespace

Config behindProxy(Config c) {
    c.trustedProxies = {"127.0.0.1"};
    c.sms.backend = "webhook";
    c.wechat.mode = "live";
    c.wechat.appId = "wx-test";
    c.wechat.appSecret = "test-secret";
    c.wechat.apiUrl = "http://127.0.0.1:9";
    return c;
}

Config TestService::prepare(Config overrides) {
    Config c = testConfig(std::move(overrides), dir_.path(), url_);
    // The gateway writes each request body as one line of outbox.jsonl, so `lastCode` works the
    // same way as with the dev back end. Its port is also picked by the system and read back from
    // `start()`.
    if (c.sms.backend == "webhook" && c.sms.webhookUrl.empty()) {
        const auto outbox = dir_.path() / "outbox.jsonl";
        smsGateway_ = std::make_unique<Server>(
            ServerOptions{.host = "127.0.0.1", .port = 0, .workers = 1, .accessLog = false}, [outbox](Request& r) {
                std::ofstream(outbox, std::ios::app) << r.body << '\n';
                return Response::json({{"ok", true}});
            });
        c.sms.webhookUrl = "http://127.0.0.1:" + std::to_string(smsGateway_->start()) + "/sms";
    }
    return c;
}

TestService::TestService(const std::string& backend, Config overrides) {
    // The database must exist before `url_` is read, and `prepare` needs `url_`.
    database_.emplace(backend, dir_.path());
    url_ = database_->url();
    app_ = std::make_unique<App>(prepare(std::move(overrides)), clock_, crypto::PasswordCost::minimal());
    port_ = app_->start();
}

// This constructor shares only the URL and owns no database. `sameDatabase` must outlive it,
// because its destructor drops a PostgreSQL schema. The new instance has its own folder, outbox
// and clock.
TestService::TestService(const TestService& sameDatabase, Config overrides)
    : url_(sameDatabase.url_) {
    app_ = std::make_unique<App>(prepare(std::move(overrides)), clock_, crypto::PasswordCost::minimal());
    port_ = app_->start();
}

TestService::~TestService() {
    // The App is stopped and its workers are awaited before it is destroyed.
    app_->stop();
    app_->wait();
    app_.reset();
}

std::vector<nlohmann::json> TestService::outbox() const {
    std::vector<nlohmann::json> lines;
    std::ifstream in(dir_.path() / "outbox.jsonl");
    for (std::string line; std::getline(in, line);) {
        // Blank lines are skipped, but a line that is not JSON throws.
        if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
    }
    return lines;
}

std::string TestService::lastCode(const std::string& phone) const {
    std::string code;
    for (const auto& line : outbox()) {
        // Later lines overwrite earlier ones, so the newest message for the phone wins. A line
        // without "phone" compares as "".
        if (line.value("phone", "") == phone) code = line["params"][0].get<std::string>();
    }
    return code;
}

std::string TestService::registerUser(const std::string& phone, const std::string& password) {
    auto sent = post("/api/auth/send-code", {{"phone", phone}});
    if (sent.status != 200) throw std::runtime_error("send-code failed: " + sent.body);
    // The code is read only after send-code has succeeded, so it is the one just sent.
    auto reg = post("/api/auth/register", {{"phone", phone}, {"password", password}, {"code", lastCode(phone)}});
    if (reg.status != 200) throw std::runtime_error("register failed: " + reg.body);
    return reg.json["token"].get<std::string>();
}

EventStream::EventStream(std::uint16_t port, const std::string& target,
                         const std::vector<std::pair<std::string, std::string>>& headers, int receiveBuffer) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The buffer size is set before connect because TCP settles its window scaling during the
    // handshake.
    if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect");
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n";
    for (const auto& [n, v] : headers) request += n + ": " + v + "\r\n";
    request += "\r\n";
    if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        throw std::runtime_error("send");
    }
    std::size_t end;
    // Each read waits up to 5 s. Any body bytes that arrive with the head stay in `buffer_`.
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
        if (!fill(5000)) throw std::runtime_error("no answer head");
    }
    head_ = buffer_.substr(0, end);
    buffer_.erase(0, end + 4);
    // Reads the three digits after "HTTP/1.1 "; for example, "HTTP/1.1 200 OK" gives 200.
    status_ = std::stol(head_.substr(9, 3));
    // An error answer carries a body of its own length: keep it as the rest of the buffer.
}

EventStream::~EventStream() {
    if (fd_ >= 0) ::close(fd_);
}

// Returns false on timeout, on a poll error or when the peer closes. A close sets `ended_`, so
// later calls return at once without polling.
bool EventStream::fill(int timeoutMs) {
    if (ended_) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    char buf[4096];
    const auto n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
        ended_ = true;
        return false;
    }
    buffer_.append(buf, static_cast<std::size_t>(n));
    return true;
}

std::optional<StreamEvent> EventStream::next(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::size_t end;
        // Messages are split on "\n\n", so only LF line endings are recognised.
        while ((end = buffer_.find("\n\n")) != std::string::npos) {
            const std::string block = buffer_.substr(0, end);
            buffer_.erase(0, end + 2);
            StreamEvent e;
            std::string data;
            bool hasData = false;
            std::size_t pos = 0;
            // `<=` also reads the final line, which has no trailing newline. Field names must be
            // followed by a space, so "data:x" is ignored.
            while (pos <= block.size()) {
                auto nl = block.find('\n', pos);
                if (nl == std::string::npos) nl = block.size();
                const std::string line = block.substr(pos, nl - pos);
                pos = nl + 1;
                if (line.rfind(":", 0) == 0)
                    ++comments_;
                else if (line.rfind("event: ", 0) == 0)
                    e.name = line.substr(7);
                else if (line.rfind("retry: ", 0) == 0)
                    retry_ = line.substr(7);
                else if (line.rfind("data: ", 0) == 0) {
                    // Several data lines are joined with "\n". For example, "data: [1," and "data:
                    // 2]" become "[1,\n2]", which parses to [1,2].
                    data += (hasData ? "\n" : "") + line.substr(6);
                    hasData = true;
                }
            }
            // Blocks without data, such as comments or retry lines, are consumed and counted but
            // not returned.
            if (!hasData) continue;
            // Invalid JSON gives a discarded value instead of throwing.
            e.data = nlohmann::json::parse(data, nullptr, false);
            return e;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The remaining time is recomputed on each round, so the whole call stays within
        // timeoutMs.
        if (left.count() <= 0 || !fill(static_cast<int>(left.count()))) return std::nullopt;
    }
}

std::optional<StreamEvent> EventStream::nextNamed(const std::string& name, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        auto e = next(static_cast<int>(left.count()));
        // Events with other names are consumed and lost.
        if (!e || e->name == name) return e;
    }
}

bool EventStream::ended(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!ended_) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // Anything that arrives is thrown away so the buffer does not grow while waiting for the
        // close.
        if (fill(static_cast<int>(left.count()))) buffer_.clear();
    }
    return true;
}

bool EventStream::waitComment(int timeoutMs) {
    const int before = comments_;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (comments_ == before) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // `next` counts comments as it parses. A data event it returns is discarded here, and the
        // loop goes on until the count rises or time runs out.
        next(static_cast<int>(left.count()));
    }
    return true;
}

} // namespace mireva::service::test
