// Drives a running mireva-server for a long time with many connections at once and reports what
// went wrong; bench/service/soak.sh starts the service and runs this against it.
//   service_soak_client --url http://127.0.0.1:PORT --outbox FILE --pid PID
//                       [--seconds 600] [--connections 64] [--report-every 30]
// The connections are split between task and note uploads, reads, toggles of assigned tasks,
// event streams and sign-in tries. A data route (tasks, notes, team, profile, streams) counts an
// error for any answer but 200 and for any failed connection; a sign-in try counts one only for a
// 5xx answer or a failed connection (401 and 429 are what wrong passwords earn). Every
// report-every seconds it prints the service's resident memory (from /proc/PID/status, the lowest
// and highest reading of the interval), the requests and errors so far and the open streams; at
// the end, the figures per route and the memory growth over the second half of the run.
#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using json = nlohmann::json;
using SteadyClock = std::chrono::steady_clock;

struct Options {
    std::string url;
    std::string outbox;
    int pid = 0;
    int seconds = 600;
    int connections = 64;
    int reportEvery = 30;
};

// Requests, errors and latencies of one route, shared by every connection.
class Figures {
public:
    void add(const std::string& route, double ms, bool error) {
        std::lock_guard lock(mutex_);
        auto& r = routes_[route];
        ++r.requests;
        r.errors += error ? 1 : 0;
        r.latencies.push_back(ms);
        requests_ += 1;
        errors_ += error ? 1 : 0;
    }
    void note(const std::string& route, const std::string& what) {
        std::lock_guard lock(mutex_);
        auto& seen = routes_[route].examples;
        if (seen.size() < 3) seen.push_back(what);
    }
    long requests() const { return requests_; }
    long errors() const { return errors_; }
    void print(bool dataRoute(const std::string&)) {
        std::lock_guard lock(mutex_);
        std::printf("%-28s %9s %7s %9s %9s\n", "route", "requests", "errors", "p50 ms", "p99 ms");
        long dataErrors = 0;
        for (auto& [route, r] : routes_) {
            std::sort(r.latencies.begin(), r.latencies.end());
            auto pct = [&](double p) {
                return r.latencies.empty() ? 0.0 : r.latencies[static_cast<std::size_t>(p * (r.latencies.size() - 1))];
            };
            std::printf("%-28s %9ld %7ld %9.1f %9.1f\n", route.c_str(), r.requests, r.errors, pct(0.5), pct(0.99));
            for (const auto& e : r.examples) std::printf("    e.g. %s\n", e.c_str());
            if (dataRoute(route)) dataErrors += r.errors;
        }
        std::printf("errors on the data routes: %ld\n", dataErrors);
    }

private:
    struct Route {
        long requests = 0, errors = 0;
        std::vector<double> latencies;
        std::vector<std::string> examples;
    };
    std::mutex mutex_;
    std::map<std::string, Route> routes_;
    std::atomic<long> requests_{0}, errors_{0};
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// One keep-alive connection issuing requests.
class Connection {
public:
    explicit Connection(std::string base)
        : base_(std::move(base))
        , curl_(curl_easy_init()) {
        curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl_, CURLOPT_TIMEOUT, 60L);
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &collect);
    }
    ~Connection() { curl_easy_cleanup(curl_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    struct Answer {
        long status = 0; // 0: the connection failed
        std::string body;
        double ms = 0;
    };
    Answer send(const std::string& method, const std::string& path, const std::string& token = {},
                const std::string& body = {}) {
        Answer a;
        curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
        if (!token.empty()) headers = curl_slist_append(headers, ("Authorization: Bearer " + token).c_str());
        curl_easy_setopt(curl_, CURLOPT_URL, (base_ + path).c_str());
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, method.c_str());
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, method == "GET" ? nullptr : body.c_str());
        curl_easy_setopt(curl_, CURLOPT_HTTPGET, method == "GET" ? 1L : 0L);
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &a.body);
        const auto start = SteadyClock::now();
        if (curl_easy_perform(curl_) == CURLE_OK) curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &a.status);
        a.ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
        curl_slist_free_all(headers);
        return a;
    }

private:
    std::string base_;
    CURL* curl_;
};

struct User {
    std::string phone, token;
    std::int64_t id = 0;
    std::int64_t partner = 0; // a bound collaborator who assigns tasks to this user
};

std::string lastCode(const std::string& outbox, const std::string& phone) {
    std::ifstream in(outbox);
    std::string code;
    for (std::string line; std::getline(in, line);) {
        auto m = json::parse(line, nullptr, false);
        if (m.is_object() && m.value("phone", "") == phone) code = m["params"][0].get<std::string>();
    }
    return code;
}

User signUp(Connection& c, const Options& o, const std::string& phone) {
    if (c.send("POST", "/api/auth/send-code", {}, json{{"phone", phone}}.dump()).status != 200) {
        throw std::runtime_error("send-code failed for " + phone);
    }
    auto reg = c.send("POST", "/api/auth/register", {},
                      json{{"phone", phone}, {"password", "soak1234"}, {"code", lastCode(o.outbox, phone)}}.dump());
    if (reg.status != 200) throw std::runtime_error("register failed: " + reg.body);
    auto answer = json::parse(reg.body);
    return {phone, answer["token"], answer["user"]["id"], 0};
}

// A task list of `size` records, some assigned to the partner; `turn` changes a few texts.
std::string taskList(const User& u, std::int64_t assignee, int size, int turn) {
    json list = json::array();
    for (int i = 0; i < size; ++i) {
        json t = {{"id", std::to_string(1767225600000 + i)},
                  {"text", "任务 " + std::to_string(i) + (i % 17 == turn % 17 ? " 改" + std::to_string(turn) : "")},
                  {"completed", (i + turn) % 5 == 0},
                  {"createdAt", 1767225600000 + i},
                  {"dueDate", "2026-01-0" + std::to_string(1 + i % 9)}};
        if (assignee && i % 20 == 0) {
            t["assignee_id"] = assignee;
            t["assigner_id"] = std::to_string(u.id);
        }
        list.push_back(std::move(t));
    }
    return list.dump();
}

// An event stream on a raw socket: reads until the service closes it or the run ends, then
// opens again. Returns the events received.
void stream(const Options& o, std::uint16_t port, const User& u, SteadyClock::time_point until, Figures& f,
            std::atomic<int>& open, std::atomic<long>& events) {
    while (SteadyClock::now() < until) {
        const auto start = SteadyClock::now();
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const std::string request = "GET /api/stream/events?token=" + u.token + " HTTP/1.1\r\nHost: soak\r\n\r\n";
        std::string head;
        bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
        char buf[4096];
        while (ok && head.find("\r\n\r\n") == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            const auto n = ::poll(&p, 1, 10'000) > 0 ? ::recv(fd, buf, sizeof buf, 0) : -1;
            if (n <= 0)
                ok = false;
            else
                head.append(buf, static_cast<std::size_t>(n));
        }
        ok = ok && head.rfind("HTTP/1.1 200", 0) == 0;
        f.add("GET /stream/events", std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count(), !ok);
        if (!ok) {
            f.note("GET /stream/events", head.substr(0, head.find("\r\n")));
            ::close(fd);
            std::this_thread::sleep_for(std::chrono::seconds(1));
            continue;
        }
        ++open;
        while (SteadyClock::now() < until) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 500) <= 0) continue;
            const auto n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break; // closed: a reader too slow, or the service stopping
            events += std::count(buf, buf + n, '\n');
        }
        --open;
        ::close(fd);
    }
    (void)o;
}

long residentKiB(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

bool dataRoute(const std::string& route) {
    return route.find("/auth/login") == std::string::npos;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--url")
            o.url = v;
        else if (a == "--outbox")
            o.outbox = v;
        else if (a == "--pid")
            o.pid = std::stoi(v);
        else if (a == "--seconds")
            o.seconds = std::stoi(v);
        else if (a == "--connections")
            o.connections = std::stoi(v);
        else if (a == "--report-every")
            o.reportEvery = std::stoi(v);
    }
    if (o.url.empty() || o.outbox.empty() || o.pid == 0 || o.connections < 8) {
        std::fprintf(stderr,
                     "usage: %s --url URL --outbox FILE --pid PID [--seconds N] [--connections N>=8] "
                     "[--report-every N]\n",
                     argv[0]);
        return 2;
    }
    ::signal(SIGPIPE, SIG_IGN);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const auto port = static_cast<std::uint16_t>(std::stoi(o.url.substr(o.url.rfind(':') + 1)));

    // Eight users in pairs; each pair is bound, so uploads assign tasks to the partner.
    std::vector<User> users;
    {
        Connection c(o.url);
        for (int i = 0; i < 8; ++i) users.push_back(signUp(c, o, "1370000" + std::to_string(1000 + i)));
        for (std::size_t i = 0; i + 1 < users.size(); i += 2) {
            auto code = json::parse(c.send("POST", "/api/team/code", users[i + 1].token, "{}").body)["bindCode"];
            auto bound = c.send("POST", "/api/team/bind", users[i].token,
                                json{{"phone", users[i + 1].phone}, {"code", code}}.dump());
            if (bound.status != 200) throw std::runtime_error("bind failed: " + bound.body);
            users[i].partner = users[i + 1].id;
            users[i + 1].partner = users[i].id;
        }
    }

    Figures f;
    std::atomic<int> openStreams{0};
    std::atomic<long> events{0};
    const auto start = SteadyClock::now();
    const auto until = start + std::chrono::seconds(o.seconds);
    auto checked = [&f](const std::string& route, const Connection::Answer& a, bool ok) {
        f.add(route, a.ms, !ok);
        if (!ok) f.note(route, std::to_string(a.status) + " " + a.body.substr(0, 120));
    };

    // Shares of the connections: an eighth each streams and signs in, a sixteenth toggles,
    // the rest split between uploads and reads.
    const int streams = o.connections / 8, signIns = o.connections / 8, toggles = std::max(1, o.connections / 16);
    const int uploads = (o.connections - streams - signIns - toggles) / 2;
    const int reads = o.connections - streams - signIns - toggles - uploads;
    std::vector<std::thread> threads;
    for (int i = 0; i < streams; ++i) {
        threads.emplace_back([&, i] { stream(o, port, users[i % users.size()], until, f, openStreams, events); });
    }
    for (int i = 0; i < uploads; ++i) {
        threads.emplace_back([&, i] {
            Connection c(o.url);
            const User& u = users[i % users.size()];
            std::mt19937 random(static_cast<unsigned>(i));
            for (int turn = 0; SteadyClock::now() < until; ++turn) {
                // Each user's uploads race each other: the last one received wins, none fails.
                auto a = c.send("POST", "/api/todos/sync", u.token, taskList(u, u.partner, 200 + turn % 50, turn));
                checked("POST /todos/sync", a, a.status == 200);
                json notes = json::array();
                for (int n = 0; n < 20; ++n) {
                    notes.push_back({{"id", "n" + std::to_string(n)},
                                     {"title", "笔记 " + std::to_string(n)},
                                     {"content", "<p>" + std::string(200 + random() % 800, 'x') + "</p>"}});
                }
                a = c.send("POST", "/api/notes/sync", u.token, notes.dump());
                checked("POST /notes/sync", a, a.status == 200);
            }
        });
    }
    for (int i = 0; i < reads; ++i) {
        threads.emplace_back([&, i] {
            Connection c(o.url);
            const User& u = users[i % users.size()];
            const char* paths[] = {"/api/todos", "/api/notes", "/api/team/members", "/api/auth/profile"};
            for (int turn = 0; SteadyClock::now() < until; ++turn) {
                const std::string path = paths[turn % 4];
                auto a = c.send("GET", path, u.token);
                checked("GET " + path.substr(4), a,
                        a.status == 200 && !json::parse(a.body, nullptr, false).is_discarded());
            }
        });
    }
    for (int i = 0; i < toggles; ++i) {
        threads.emplace_back([&, i] {
            Connection c(o.url);
            const User& u = users[i % users.size()];
            for (int turn = 0; SteadyClock::now() < until; ++turn) {
                // A task the partner assigned; the user's own list uses the same ids, so the service
                // shows it as "ID@PARTNER".
                const std::string id = std::to_string(1767225600000 + 20 * (turn % 10));
                auto a = c.send("POST", "/api/todos/" + id + "%40" + std::to_string(u.partner) + "/toggle", u.token);
                checked("POST /todos/{id}/toggle", a, a.status == 200 || a.status == 404);
                a = c.send("POST", "/api/member/sms-toggle", u.token, json{{"todoId", id}, {"enabled", false}}.dump());
                checked("POST /member/sms-toggle", a, a.status == 200);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    for (int i = 0; i < signIns; ++i) {
        threads.emplace_back([&, i] {
            Connection c(o.url);
            const User& u = users[i % users.size()];
            for (int turn = 0; SteadyClock::now() < until; ++turn) {
                const bool right = turn % 4 == 0;
                auto a = c.send("POST", "/api/auth/login", {},
                                json{{"phone", u.phone}, {"password", right ? "soak1234" : "wrong123"}}.dump());
                checked("POST /auth/login", a, a.status == 200 || a.status == 401 || a.status == 429);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }

    // Every sign-in holds argon2id's memory (64 MiB) for a moment, so single readings jump: the
    // memory is read five times a second and each interval reports its lowest reading (what the
    // service keeps) and its highest. The growth is measured on the lowest readings.
    std::vector<std::pair<double, long>> memory; // minutes since the start, lowest KiB of the interval
    std::printf("%8s %12s %12s %10s %8s %8s %9s\n", "seconds", "RSS low KiB", "RSS high KiB", "requests", "errors",
                "streams", "events");
    for (bool last = false; !last;) {
        const auto next = SteadyClock::now() + std::chrono::seconds(memory.empty() ? 0 : o.reportEvery);
        long low = residentKiB(o.pid), high = low;
        while (low >= 0 && SteadyClock::now() < std::min(next, until)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const long rss = residentKiB(o.pid);
            if (rss < 0) {
                low = high = -1;
                break;
            }
            low = std::min(low, rss);
            high = std::max(high, rss);
        }
        last = low < 0 || SteadyClock::now() >= until;
        const double minutes = std::chrono::duration<double>(SteadyClock::now() - start).count() / 60;
        memory.emplace_back(minutes, low);
        std::printf("%8.0f %12ld %12ld %10ld %8ld %8d %9ld\n", minutes * 60, low, high, f.requests(), f.errors(),
                    openStreams.load(), events.load());
        std::fflush(stdout);
    }
    for (auto& t : threads) t.join();

    std::printf("\n%d connections: %d uploading, %d reading, %d toggling, %d streams, %d signing in\n", o.connections,
                uploads, reads, toggles, streams, signIns);
    f.print(dataRoute);
    // Memory over the second half, where caches and pools have settled: a least-squares slope.
    std::vector<std::pair<double, long>> late(memory.begin() + static_cast<long>(memory.size() / 2), memory.end());
    if (late.size() >= 2) {
        double mx = 0, my = 0;
        for (auto& [x, y] : late) mx += x, my += static_cast<double>(y);
        mx /= static_cast<double>(late.size());
        my /= static_cast<double>(late.size());
        double sxy = 0, sxx = 0;
        for (auto& [x, y] : late) sxy += (x - mx) * (static_cast<double>(y) - my), sxx += (x - mx) * (x - mx);
        std::printf("resident memory (lowest readings): %ld KiB at the start, %ld KiB at the end, %+.0f KiB per "
                    "minute over the second half\n",
                    memory.front().second, memory.back().second, sxx > 0 ? sxy / sxx : 0.0);
    }
    const bool alive = ::kill(o.pid, 0) == 0;
    std::printf("service %s\n", alive ? "still running" : "GONE (crashed or killed)");
    curl_global_cleanup();
    return alive ? 0 : 1;
}
