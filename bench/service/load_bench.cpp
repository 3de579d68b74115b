// Starts mireva-server in-process on a free loopback port (SQLite in a temporary folder, or the
// database given with --database) and drives it with keep-alive clients:
//   service_load_bench [--seconds N] [--clients N] [--database URL]
// Prints requests per second with the 50th and 99th percentile latency for
//   POST /api/auth/login  (argon2id at the production cost) and  GET /api/auth/profile.
#include "App.h"
#include "core/Clock.h"
#include "core/Crypto.h"
#include "net/HttpClient.h"

#include <curl/curl.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {
using namespace mireva::service;
using Clock = std::chrono::steady_clock;

std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

struct Result {
    std::vector<double> latenciesMs;
    long failures = 0;
};

// One keep-alive connection issuing the same request until the deadline.
Result drive(const std::string& url, const std::string& body, const std::string& token, Clock::time_point until) {
    Result r;
    CURL* h = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    if (!token.empty()) headers = curl_slist_append(headers, ("Authorization: Bearer " + token).c_str());
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    if (!body.empty()) curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
    while (Clock::now() < until) {
        auto start = Clock::now();
        long status = 0;
        if (curl_easy_perform(h) == CURLE_OK) curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        if (status != 200) ++r.failures;
        r.latenciesMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(h);
    return r;
}

void measure(const char* name, const std::string& url, const std::string& body, const std::string& token, int clients,
             int seconds) {
    auto until = Clock::now() + std::chrono::seconds(seconds);
    std::vector<Result> results(static_cast<std::size_t>(clients));
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&, i] { results[static_cast<std::size_t>(i)] = drive(url, body, token, until); });
    }
    for (auto& t : threads) t.join();
    std::vector<double> all;
    long failures = 0;
    for (auto& r : results) {
        all.insert(all.end(), r.latenciesMs.begin(), r.latenciesMs.end());
        failures += r.failures;
    }
    std::sort(all.begin(), all.end());
    auto pct = [&](double p) { return all.empty() ? 0.0 : all[static_cast<std::size_t>(p * (all.size() - 1))]; };
    std::printf("%-26s %8.1f req/s  p50 %7.2f ms  p99 %7.2f ms  (%zu requests, %ld failed, %d clients)\n", name,
                static_cast<double>(all.size()) / seconds, pct(0.5), pct(0.99), all.size(), failures, clients);
}
} // namespace

int main(int argc, char** argv) {
    int seconds = 5, clients = 4;
    std::string database;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--seconds") seconds = std::stoi(argv[i + 1]);
        else if (a == "--clients") clients = std::stoi(argv[i + 1]);
        else if (a == "--database") database = argv[i + 1];
    }
    crypto::initialize();
    initializeHttpClient();
    spdlog::set_level(spdlog::level::warn);
    auto dir = std::filesystem::temp_directory_path() / ("mireva-bench-" + crypto::randomId());
    std::filesystem::create_directories(dir);
    {
        Config config;
        config.listen = "127.0.0.1:0";
        config.database = database.empty() ? "sqlite:" + (dir / "bench.sqlite").string() : database;
        config.sms.outbox = (dir / "outbox.jsonl").string();
        config.workers = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
        SystemClock clock;
        App app(config, clock); // production argon2id cost
        const auto base = "http://127.0.0.1:" + std::to_string(app.start()) + "/api";

        const std::string phone = "13" + crypto::randomDigits(9);
        HttpCall send{"POST", base + "/auth/send-code", {{"Content-Type", "application/json"}},
                      nlohmann::json{{"phone", phone}}.dump()};
        perform(send);
        std::ifstream outbox(dir / "outbox.jsonl");
        std::string line;
        std::getline(outbox, line);
        const auto code = nlohmann::json::parse(line)["params"][0].get<std::string>();
        HttpCall reg{"POST", base + "/auth/register", {{"Content-Type", "application/json"}},
                     nlohmann::json{{"phone", phone}, {"password", "bench123"}, {"code", code}}.dump()};
        const auto token = nlohmann::json::parse(perform(reg).body)["token"].get<std::string>();

        std::printf("mireva-server load, %d s per case, database %s, %u hardware threads\n", seconds,
                    database.empty() ? "SQLite" : "PostgreSQL", std::thread::hardware_concurrency());
        measure("POST /api/auth/login", base + "/auth/login",
                nlohmann::json{{"phone", phone}, {"password", "bench123"}}.dump(), {}, clients, seconds);
        measure("GET /api/auth/profile", base + "/auth/profile", {}, token, clients, seconds);
        app.stop();
        app.wait();
    }
    std::filesystem::remove_all(dir);
    return 0;
}
