// Load client for the live event stream: opens many streams of one user against a running
// mireva-server, waits for each stream's opening frame, then triggers events by task list uploads
// and measures, for every stream, the time from sending the upload until that stream holds the
// whole event frame.
//   service_stream_fanout PORT TOKEN STREAMS SERVER_PID LIST.json [LIST.json ...]
// Each list is uploaded in turn (one event each); every list must differ from the one before it
// (the first from what is stored). One thread and epoll, so the client's own share of each
// latency is a read per stream. Prints "name value" lines: the service's resident memory per
// stream, latency percentiles over all streams and events, the upload's own answer time, and the
// service's and this client's processor time per event.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One open event stream; its position in streams_ is also its epoll key. pending keeps bytes not
// yet parsed into frames, connected turns true once the answer head and the opening frame have
// arrived, and last is the poll time at which the latest counted event frame was completed.
struct Stream {
    int fd = -1;
    std::string pending; // bytes after the last complete frame
    bool connected = false;
    int events = 0; // event frames seen
    Clock::time_point last{};
};

// The system error text is added only when errno is nonzero, which is why the code below resets
// errno to 0 after each handled error, so a later failure does not report an old one.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + (errno ? std::string(": ") + std::strerror(errno) : std::string()));
}

// Reads the whole file unchanged into memory and throws if it cannot be opened.
std::string readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(std::string("cannot read ") + path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The command name in /proc/PID/stat is in parentheses and may contain spaces, so parsing starts
// two characters after the last ')'. The first token there is field 3, so fields 14 and 15 are
// user and system ticks. For example, 150 + 50 ticks at 100 ticks per second gives 2.0 s.
double cpuSecondsOf(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) stime = std::stoll(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Seconds and microseconds are summed separately. For example, user 1 s 600000 µs plus system 0 s
// 500000 µs gives 1 + 1.1 = 2.1 s.
double ownCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A line like "VmRSS:   12345 kB" yields 12345, because stol skips the leading blanks and stops at
// the space before the unit.
long rssKiB(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    throw std::runtime_error("no VmRSS for the service");
}

// Loopback only. A nonblocking connect may report EINPROGRESS, which is accepted; errno is then
// cleared so fail does not pick it up later.
int connectTo(int port, bool blocking) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | (blocking ? 0 : SOCK_NONBLOCK), 0);
    if (fd < 0) fail("socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS) fail("connect");
    errno = 0;
    return fd;
}

// Loops over partial sends and retries after 1 ms on EAGAIN or EINTR. MSG_NOSIGNAL turns a closed
// peer into an error instead of SIGPIPE, and a return of 0 also counts as failure.
void sendAll(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const auto n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (n <= 0) fail("send");
        sent += static_cast<std::size_t>(n);
    }
}

// Picks the element at index floor(size·p/100), clamped to the last one. With 10 values, p 99
// gives index 9 (the largest), p 50 gives index 5 and p 0 gives the smallest. An empty set gives
// 0. The vector is taken by value, so sorting leaves the caller's copy alone.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto at = std::min(values.size() - 1, static_cast<std::size_t>(static_cast<double>(values.size()) * p / 100));
    return values[at];
}

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Holds one epoll instance for all streams and uploads. event reads streams_.front(), so open with
// a nonzero count must run first.
class Client {
public:
    Client(int port, std::string token)
        : port_(port)
        , token_(std::move(token))
        , epoll_(::epoll_create1(0)) {
        if (epoll_ < 0) fail("epoll_create1");
    }

    // Opens count streams, at most window of them waiting for their opening at a time.
    void open(std::size_t count, std::size_t window) {
        const std::string request =
            "GET /api/stream/events?token=" + token_ + " HTTP/1.1\r\nHost: bench\r\nAccept: text/event-stream\r\n\r\n";
        streams_.reserve(count);
        std::size_t waiting = 0;
        const auto deadline = Clock::now() + std::chrono::seconds(120);
        // Keeps up to window streams waiting for their opening at once, and ends only when all
        // count streams exist and none is still waiting.
        while (streams_.size() < count || waiting > 0) {
            while (streams_.size() < count && waiting < window) {
                Stream s;
                s.fd = connectTo(port_, true); // a blocking connect and send: loopback answers at once
                sendAll(s.fd, request);
                ::fcntl(s.fd, F_SETFL, ::fcntl(s.fd, F_GETFL) | O_NONBLOCK);
                epoll_event ev{};
                ev.events = EPOLLIN;
                // The key is the index the stream gets from the push_back below. Keys are indices,
                // not pointers, so they stay valid as the vector grows.
                ev.data.u64 = streams_.size();
                if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, s.fd, &ev) != 0) fail("epoll_ctl");
                streams_.push_back(std::move(s));
                ++waiting;
            }
            // During opening, ready data on streams that are already connected is left in the
            // socket; the event loop reads it later.
            for (auto index : poll(100)) {
                if (streams_[index].connected) continue;
                read(index, Clock::now());
                if (streams_[index].connected) --waiting;
            }
            // The 120 s limit covers the whole opening, not each stream.
            if (Clock::now() > deadline) throw std::runtime_error(std::to_string(waiting) + " streams did not open");
        }
    }

    // Uploads body and waits until every stream has one more event (or 30 s). Returns each
    // stream's latency in ms and the upload's answer time.
    std::pair<std::vector<double>, double> event(const std::string& body) {
        // Every stream is checked against the first stream's count plus one.
        const int expected = streams_.front().events + 1;
        const std::string request = "POST /api/todos/sync HTTP/1.1\r\nHost: bench\r\nAuthorization: Bearer " + token_ +
                                    "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\n\r\n";
        // The upload has its own connection with Connection: close, so the answer is complete when
        // the service closes it.
        const int upload = connectTo(port_, true);
        // Timing starts after the connect but before the request is sent, so each latency includes
        // sending the upload.
        const auto started = Clock::now();
        sendAll(upload, request + body);
        ::fcntl(upload, F_SETFL, ::fcntl(upload, F_GETFL) | O_NONBLOCK);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = UploadKey;
        if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, upload, &ev) != 0) fail("epoll_ctl");
        std::string answer;
        double answered = -1;
        std::size_t done = 0;
        const auto deadline = started + std::chrono::seconds(30);
        // Runs until every stream has reached expected and the answer is closed, or until 30 s
        // have passed from the start.
        while ((done < streams_.size() || answered < 0) && Clock::now() < deadline) {
            for (auto index : poll(100)) {
                const auto now = Clock::now();
                if (index == UploadKey) {
                    char buf[4096];
                    for (;;) {
                        const auto n = ::recv(upload, buf, sizeof buf, 0);
                        if (n > 0) {
                            answer.append(buf, static_cast<std::size_t>(n));
                            continue;
                        }
                        // At end of input the answer time is taken and the socket leaves epoll, so
                        // the closed socket is not reported as ready on every later poll.
                        if (n == 0) {
                            answered = ms(now - started);
                            ::epoll_ctl(epoll_, EPOLL_CTL_DEL, upload, nullptr);
                        } else if (errno != EAGAIN) {
                            fail("upload answer");
                        }
                        errno = 0;
                        break;
                    }
                    continue;
                }
                const int before = streams_[index].events;
                read(index, now);
                // A stream adds to done only when it first crosses expected, so extra events do
                // not count twice.
                if (before < expected && streams_[index].events >= expected) ++done;
            }
        }
        ::close(upload);
        // An empty answer (nothing within 30 s) fails this check too.
        if (answer.rfind("HTTP/1.1 200", 0) != 0) {
            throw std::runtime_error("the upload was refused: " + answer.substr(0, answer.find("\r\n")));
        }
        std::vector<double> latencies;
        latencies.reserve(streams_.size());
        std::size_t missing = 0, extra = 0;
        // Streams short of expected give no latency, so the list may be shorter than streams_. A
        // stream with extra events reports the time of its latest one, because last moves with
        // every counted frame.
        for (const auto& s : streams_) {
            if (s.events < expected) {
                ++missing;
            } else {
                latencies.push_back(ms(s.last - started));
                if (s.events > expected) ++extra;
            }
        }
        if (missing) std::fprintf(stderr, "%zu of %zu streams did not get the event\n", missing, streams_.size());
        if (extra) std::fprintf(stderr, "%zu streams got more than one event\n", extra);
        return {std::move(latencies), answered};
    }

    std::size_t size() const { return streams_.size(); }

private:
    // All ones can never equal a stream index, so the upload's epoll key does not clash with any
    // stream.
    static constexpr std::uint64_t UploadKey = ~std::uint64_t{0};

    // Returns at most 1024 keys per call; with level-triggered epoll, the rest come on the next
    // call. On EINTR, n is -1 and the list comes back empty.
    std::vector<std::uint64_t> poll(int timeoutMs) {
        epoll_event events[1024];
        const int n = ::epoll_wait(epoll_, events, 1024, timeoutMs);
        if (n < 0 && errno != EINTR) fail("epoll_wait");
        errno = 0;
        std::vector<std::uint64_t> out;
        for (int i = 0; i < n; ++i) out.push_back(events[i].data.u64);
        return out;
    }

    // Reads what the stream has and counts the frames it completes.
    void read(std::uint64_t index, Clock::time_point now) {
        auto& s = streams_[index];
        char buf[8192];
        for (;;) {
            const auto n = ::recv(s.fd, buf, sizeof buf, 0);
            if (n == 0) throw std::runtime_error("the service closed a stream");
            if (n < 0) {
                if (errno == EAGAIN) break;
                fail("recv");
            }
            s.pending.append(buf, static_cast<std::size_t>(n));
        }
        errno = 0;
        if (!s.connected) {
            // The head of the answer ends the first part; the opening frame follows.
            const auto head = s.pending.find("\r\n\r\n");
            if (head == std::string::npos) return;
            if (s.pending.rfind("HTTP/1.1 200", 0) != 0) {
                throw std::runtime_error("a stream was refused: " + s.pending.substr(0, s.pending.find("\r\n")));
            }
            const auto end = s.pending.find("\n\n", head + 4);
            if (end == std::string::npos) return;
            // "\"CONNECTED\"" must lie inside the opening frame; a miss (npos) is also greater
            // than end.
            if (s.pending.find("\"CONNECTED\"", head) > end) throw std::runtime_error("a stream did not open");
            s.connected = true;
            s.pending.erase(0, end + 2);
        }
        // Frames that start with ':' or lack SYNC_REQUIRED are dropped without being counted.
        for (auto end = s.pending.find("\n\n"); end != std::string::npos; end = s.pending.find("\n\n")) {
            // A comment (keep-alive) starts with ':'; the event may come with its name line.
            if (s.pending[0] != ':' && s.pending.find("SYNC_REQUIRED") < end) {
                ++s.events;
                s.last = now;
            }
            s.pending.erase(0, end + 2);
        }
    }

    int port_;
    std::string token_;
    int epoll_;
    std::vector<Stream> streams_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s PORT TOKEN STREAMS SERVER_PID LIST.json [LIST.json ...]\n", argv[0]);
        return 2;
    }
    try {
        const int port = std::stoi(argv[1]);
        const std::string token = argv[2];
        const auto count = static_cast<std::size_t>(std::stoul(argv[3]));
        const int pid = std::stoi(argv[4]);
        std::vector<std::string> lists;
        for (int i = 5; i < argc; ++i) lists.push_back(readFile(argv[i]));

        // Raises the soft open-file limit to count + 256 at most, capped by the hard limit, and
        // never lowers it. For example, a soft limit of 1024, a hard limit of 1048576 and 10000
        // streams give 10256.
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, std::min<rlim_t>(limit.rlim_max, count + 256));
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) fail("setrlimit");

        Client client(port, token);
        // The pause before the baseline reading and the one after opening let the service's
        // resident memory settle. For example, growth of 50000 KiB over 10000 streams prints 5.00.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const long before = rssKiB(pid);
        client.open(count, 200);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const long after = rssKiB(pid);
        std::printf("streams %zu\n", client.size());
        std::printf("kib_per_stream %.2f\n", static_cast<double>(after - before) / static_cast<double>(count));
        std::fflush(stdout);

        std::vector<double> all, answers, firsts;
        // CPU baselines are taken after opening, so stream setup is left out. The service's figure
        // still includes whatever it does during the 200 ms pauses between events.
        const double serviceBefore = cpuSecondsOf(pid), ownBefore = ownCpuSeconds();
        for (const auto& list : lists) {
            auto [latencies, answered] = client.event(list);
            std::fprintf(stderr,
                         "event: first %.1f ms, p50 %.1f ms, p99 %.1f ms, max %.1f ms, upload answered after %.1f ms\n",
                         percentile(latencies, 0), percentile(latencies, 50), percentile(latencies, 99),
                         percentile(latencies, 100), answered);
            // Each event's fastest stream is kept, and the median of these over all events is
            // printed as first_ms. An event that reached no stream adds 0.
            firsts.push_back(percentile(latencies, 0));
            all.insert(all.end(), latencies.begin(), latencies.end());
            answers.push_back(answered);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        const double events = static_cast<double>(lists.size());
        std::printf("events %zu\n", lists.size());
        std::printf("received %zu\n", all.size());
        std::printf("first_ms %.1f\n", percentile(firsts, 50)); // the upload's own time, about
        std::printf("p50_ms %.1f\n", percentile(all, 50));
        std::printf("p99_ms %.1f\n", percentile(all, 99));
        std::printf("max_ms %.1f\n", percentile(all, 100));
        std::printf("upload_answer_ms %.1f\n", percentile(answers, 50));
        std::printf("service_cpu_ms_per_event %.1f\n", (cpuSecondsOf(pid) - serviceBefore) * 1000 / events);
        std::printf("client_cpu_ms_per_event %.1f\n", (ownCpuSeconds() - ownBefore) * 1000 / events);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "service_stream_fanout: %s\n", e.what());
        return 1;
    }
}
