// Starts mireva-server in-process on a free loopback port (SQLite in a temporary folder, or the
// database given with --database) and drives it with keep-alive clients:
//   service_load_bench [--seconds N] [--clients N] [--database URL]
// Prints requests per second with the 50th and 99th percentile latency for
//   POST /api/auth/login  (argon2id at the production cost), GET /api/auth/profile,
//   GET /api/todos and POST /api/todos/sync with 1,000-task lists,
// then opens idle event streams (--streams N) and prints the memory each one costs.
#include "App.h"
#include "core/Clock.h"
#include "core/Crypto.h"
#include "events/EventHub.h"
#include "net/HttpClient.h"

#include <curl/curl.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {
using namespace mireva::service;
using Clock = std::chrono::steady_clock;

// A libcurl write callback that drops the body; returning the full byte count tells libcurl it was
// all taken.
std::size_t discard(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

// Per-client samples; failures counts failed connections and any answer other than 200.
struct Result {
    std::vector<double> latenciesMs;
    long failures = 0;
};

// One keep-alive connection issuing the request until the deadline, cycling through the bodies.
Result drive(const std::string& url, const std::vector<std::string>& bodies, const std::string& token,
             Clock::time_point until) {
    // The handle and its header list are reused for every request so the connection stays alive.
    Result r;
    CURL* h = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    if (!token.empty()) headers = curl_slist_append(headers, ("Authorization: Bearer " + token).c_str());
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &discard);
    // NOSIGNAL is set because several handles run on separate threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    std::size_t turn = 0;
    while (Clock::now() < until) {
        // Without bodies no POSTFIELDS is set and libcurl sends GET; with two bodies uploads
        // alternate, so each sync differs from the stored list.
        if (!bodies.empty()) curl_easy_setopt(h, CURLOPT_POSTFIELDS, bodies[turn++ % bodies.size()].c_str());
        auto start = Clock::now();
        long status = 0;
        // status stays 0 when the transfer fails, so a lost connection counts as a failure; its
        // latency is still recorded.
        if (curl_easy_perform(h) == CURLE_OK) curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        if (status != 200) ++r.failures;
        r.latenciesMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(h);
    return r;
}

// Runs one thread per client against a shared deadline, then merges every latency and failure for
// one line of figures.
void measure(const char* name, const std::string& url, const std::vector<std::string>& bodies, const std::string& token,
             int clients, int seconds) {
    auto until = Clock::now() + std::chrono::seconds(seconds);
    std::vector<Result> results(static_cast<std::size_t>(clients));
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        // Each thread writes only its own slot of results, so no lock is needed; the vector is
        // sized before any thread starts.
        threads.emplace_back([&, i] { results[static_cast<std::size_t>(i)] = drive(url, bodies, token, until); });
    }
    for (auto& t : threads) t.join();
    std::vector<double> all;
    long failures = 0;
    for (auto& r : results) {
        all.insert(all.end(), r.latenciesMs.begin(), r.latenciesMs.end());
        failures += r.failures;
    }
    std::sort(all.begin(), all.end());
    // Nearest-rank by index p × (n − 1): with 1,000 samples, p99 reads sorted index 989 (0.99 ×
    // 999, truncated).
    auto pct = [&](double p) {
        return all.empty() ? 0.0 : all[static_cast<std::size_t>(p * (all.size() - 1))];
    };
    // Requests per second is the total count over the whole seconds, failures included.
    std::printf("%-26s %8.1f req/s  p50 %7.2f ms  p99 %7.2f ms  (%zu requests, %ld failed, %d clients)\n", name,
                static_cast<double>(all.size()) / seconds, pct(0.5), pct(0.99), all.size(), failures, clients);
}
// 1,000 tasks; variant 1 changes 100 texts, drops 50 and adds 50, as a busy day's uploads do.
std::string taskList(int variant) {
    nlohmann::json list = nlohmann::json::array();
    // Variant 0 covers indexes 0 to 999; variant 1 covers 50 to 1049, with the changed texts on
    // indexes divisible by 10.
    for (int i = variant ? 50 : 0; i < (variant ? 1050 : 1000); ++i) {
        list.push_back({{"id", std::to_string(1767225600000 + i)},
                        {"text", (variant && i % 10 == 0 ? "已改 " : "任务 ") + std::to_string(i)},
                        {"completed", i % 3 == 0},
                        {"createdAt", 1767225600000 + i},
                        {"priority", "medium"},
                        {"tags", {"工作"}},
                        {"dueDate", "2026-01-02"}});
    }
    return list.dump();
}

// The second field of statm is resident pages, converted to KiB with the real page size.
long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Opens idle streams (raw sockets reading the opening) and reports the memory per stream.
void measureStreams(std::uint16_t port, const std::string& token, int count, App& app) {
    // Raises the soft descriptor limit to the hard one; each stream costs two descriptors in this
    // process, the client socket and the server's accepted one, so count is capped at (limit − 64)
    // / 2, keeping 64 spare.
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
    count = static_cast<int>(std::min<rlim_t>(static_cast<rlim_t>(count), (lim.rlim_cur - 64) / 2));
    const long before = residentKiB();
    std::vector<int> fds;
    // The token travels in the query string of a raw request.
    const std::string request = "GET /api/stream/events?token=" + token + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    for (int i = 0; i < count; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            if (fd >= 0) ::close(fd);
            break;
        }
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buf[512];
        // A single read of up to 512 bytes must begin with the 200 status line; the first stream
        // that fails stops the opening.
        const auto got = ::recv(fd, buf, sizeof buf, 0);
        if (got < 12 || std::string_view(buf, 12) != "HTTP/1.1 200") {
            ::close(fd);
            break;
        }
        fds.push_back(fd);
    }
    // The pause lets the server finish setting up the last streams before memory is read again.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long after = residentKiB();
    // The server runs in this process, so this resident memory covers both ends of every loopback
    // stream.
    std::printf("idle streams: %zu open (hub counts %zu), resident memory +%ld KiB, %.1f KiB per stream "
                "(server and client side of the loopback together)\n",
                fds.size(), app.events().streamCount(), after - before,
                fds.empty() ? 0.0 : static_cast<double>(after - before) / static_cast<double>(fds.size()));
    for (int fd : fds) ::close(fd);
}
} // namespace

// Flags are read in pairs; an unknown flag skips its value, and a last flag without a value is
// ignored.
int main(int argc, char** argv) {
    int seconds = 5, clients = 4, streams = 2000;
    std::string database;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--seconds")
            seconds = std::stoi(argv[i + 1]);
        else if (a == "--clients")
            clients = std::stoi(argv[i + 1]);
        else if (a == "--database")
            database = argv[i + 1];
        else if (a == "--streams")
            streams = std::stoi(argv[i + 1]);
    }
    crypto::initialize();
    initializeHttpClient();
    spdlog::set_level(spdlog::level::warn);
    // A random folder name keeps concurrent runs apart.
    auto dir = std::filesystem::temp_directory_path() / ("mireva-bench-" + crypto::randomId());
    std::filesystem::create_directories(dir);
    {
        Config config;
        config.listen = "127.0.0.1:0";
        config.database = database.empty() ? "sqlite:" + (dir / "bench.sqlite").string() : database;
        config.sms.backend = "dev";
        config.sms.outbox = (dir / "outbox.jsonl").string();
        config.wechat.mode = "dev";
        config.streamsPerUser = 1'000'000;                         // all idle streams belong to the one bench user
        config.maxConnections = 1'000'000;                         // lowered to the handle limit at start
        config.maxConnectionsPerAddress = 1'000'000;               // every client is on loopback
        config.passwordHashes = static_cast<std::size_t>(clients); // sign-ins measured without busy refusals
        config.workers = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
        SystemClock clock;
        // Without a cost argument the app hashes at production cost, so the login case measures
        // real argon2id.
        App app(config, clock); // production argon2id cost
        // start() returns the bound port; base ends in "/api".
        const auto base = "http://127.0.0.1:" + std::to_string(app.start()) + "/api";

        // A random phone; the dev SMS backend writes the code to the outbox file, whose first line
        // is the only message in this fresh folder.
        const std::string phone = "13" + crypto::randomDigits(9);
        HttpCall send{"POST",
                      base + "/auth/send-code",
                      {{"Content-Type", "application/json"}},
                      nlohmann::json{{"phone", phone}}.dump()};
        perform(send);
        std::ifstream outbox(dir / "outbox.jsonl");
        std::string line;
        std::getline(outbox, line);
        // The verification code is the first of the message's params.
        const auto code = nlohmann::json::parse(line)["params"][0].get<std::string>();
        HttpCall reg{"POST",
                     base + "/auth/register",
                     {{"Content-Type", "application/json"}},
                     nlohmann::json{{"phone", phone}, {"password", "bench123"}, {"code", code}}.dump()};
        const auto token = nlohmann::json::parse(perform(reg).body)["token"].get<std::string>();

        std::printf("mireva-server load, %d s per case, database %s, %u hardware threads\n", seconds,
                    database.empty() ? "SQLite" : "PostgreSQL", std::thread::hardware_concurrency());
        // Sign-ins send no token and always the same body.
        measure("POST /api/auth/login", base + "/auth/login",
                {nlohmann::json{{"phone", phone}, {"password", "bench123"}}.dump()}, {}, clients, seconds);
        // Profile and task reads are GETs: no bodies, the registered user's token.
        measure("GET /api/auth/profile", base + "/auth/profile", {}, token, clients, seconds);
        const std::vector<std::string> lists = {taskList(0), taskList(1)};
        measure("POST /api/todos/sync 1000", base + "/todos/sync", lists, token, clients, seconds);
        measure("GET /api/todos 1000", base + "/todos", {}, token, clients, seconds);
        // The port is read back from base: stoi parses the digits after the last colon and stops
        // at "/api".
        measureStreams(static_cast<std::uint16_t>(std::stoi(base.substr(base.rfind(':') + 1))), token, streams, app);
        // Stopped and waited for inside the block, so the app is gone before its folder is
        // removed.
        app.stop();
        app.wait();
    }
    std::filesystem::remove_all(dir);
    return 0;
}
