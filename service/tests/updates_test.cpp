// The release folder under /updates/: files streamed from disk, validators, conditional and
// range requests, HEAD, and the per-chunk write limit, through HTTP on the real server.
#include "TestSupport.h"

#include "http/Server.h"
#include "updates/Releases.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <thread>

namespace mireva::service::test {
namespace {

using nlohmann::json;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Deterministic pseudo-random content: the same seed always gives the same bytes, so a failing
// comparison can be repeated. Each byte is the low 8 bits of one mt19937 draw.
std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xff);
    return bytes;
}

// Writes the bytes verbatim in binary mode. The temporary stream is closed at the end of the
// statement, so the file is complete before the next request reads it.
void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A plain TCP connection to the service, for what an HTTP library hides: pipelined requests,
// the exact bytes of an answer, a reader that is slow or stops.
class RawConnection {
public:
    // Opens a blocking IPv4 connection to the loopback address. A positive receiveBuffer sets
    // SO_RCVBUF before connect, so the server's sends fill the socket sooner; the write-limit test
    // relies on this.
    explicit RawConnection(std::uint16_t port, int receiveBuffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Throws on failure, so a test cannot go on against a port nobody listens on.
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect");
    }
    // Closes the socket. Copying is deleted, so each descriptor has exactly one owner that closes
    // it.
    ~RawConnection() { ::close(fd_); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    void send(const std::string& bytes) {
        // A short send counts as failure and is not retried. MSG_NOSIGNAL turns a write to a
        // closed peer into an error instead of a SIGPIPE that would end the test process.
        if (::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) {
            throw std::runtime_error("send");
        }
    }
    // Up to limit bytes as they arrive; empty when the peer closed or nothing came within timeoutMs.
    std::string receive(std::size_t limit, int timeoutMs = 5000) {
        pollfd p{fd_, POLLIN, 0};
        // A timeout or a poll error returns empty, the same as an orderly close, so callers cannot
        // tell silence from the end.
        if (::poll(&p, 1, timeoutMs) <= 0) return {};
        std::string buf(limit, '\0');
        const auto n = ::recv(fd_, buf.data(), buf.size(), 0);
        // recv returning 0 (peer closed) or -1 becomes an empty string, which callers read as the
        // end of the stream.
        buf.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return buf;
    }
    // Everything until the peer closes (or nothing more comes within timeoutMs).
    std::string receiveAll(int timeoutMs = 5000) {
        std::string all;
        // Reads 64 KiB at a time until a receive comes back empty, so each read may wait up to
        // timeoutMs. The result ends at close or silence, not at a length.
        for (std::string part; !(part = receive(64 * 1024, timeoutMs)).empty();) all += part;
        return all;
    }

private:
    int fd_ = -1;
};

std::string headOf(const std::string& answer) {
    // Keeps the status line and the headers, including the blank line that ends them, so its size
    // is the offset where the body or the next answer starts.
    return answer.substr(0, answer.find("\r\n\r\n") + 4);
}

std::uint64_t contentLengthOf(const std::string& head) {
    const auto at = head.find("Content-Length: ");
    // Matches the server's exact spelling, case-sensitive, and takes the first match. stoull stops
    // at the CR that follows the number, and a head without the header gives 0.
    return at == std::string::npos ? 0 : std::stoull(head.substr(at + 16));
}

TEST(ReleaseRanges, OneRangeOfARepresentation) {
    using Kind = ByteRange::Kind;
    // One row per header: the expected kind and, for Part only, the offset and length. For
    // example, "bytes=-100" on 1000 bytes is the suffix 900..999, so first is 900 and length is
    // 100.
    struct Case {
        const char* header;
        std::uint64_t size;
        Kind kind;
        std::uint64_t first, length;
    } cases[] = {
        {"bytes=0-99", 1000, Kind::Part, 0, 100},
        {"bytes=100-", 1000, Kind::Part, 100, 900},
        {"bytes=-100", 1000, Kind::Part, 900, 100},
        {"bytes=-5000", 1000, Kind::Part, 0, 1000},
        {"bytes=990-5000", 1000, Kind::Part, 990, 10},
        {"Bytes=999-999", 1000, Kind::Part, 999, 1},
        {"bytes=1000-", 1000, Kind::Unsatisfiable, 0, 0},
        {"bytes=1000-2000", 1000, Kind::Unsatisfiable, 0, 0},
        {"bytes=-0", 1000, Kind::Unsatisfiable, 0, 0},
        {"bytes=0-", 0, Kind::Unsatisfiable, 0, 0},
        {"bytes=-10", 0, Kind::Whole, 0, 0},
        // Ignored: the whole file is the answer.
        {"bytes=5-2", 1000, Kind::Whole, 0, 0},
        {"bytes=0-1,5-6", 1000, Kind::Whole, 0, 0},
        {"items=0-1", 1000, Kind::Whole, 0, 0},
        {"bytes=a-b", 1000, Kind::Whole, 0, 0},
        {"bytes=-", 1000, Kind::Whole, 0, 0},
        {"bytes=99999999999999999999999-", 1000, Kind::Whole, 0, 0},
    };
    for (const auto& c : cases) {
        const auto r = parseRange(c.header, c.size);
        EXPECT_EQ(r.kind, c.kind) << c.header;
        // first and length mean nothing for Whole or Unsatisfiable, so they are checked only for
        // Part.
        if (c.kind == Kind::Part) {
            EXPECT_EQ(r.first, c.first) << c.header;
            EXPECT_EQ(r.length, c.length) << c.header;
        }
    }
}

// Covers formatting and parsing in the fixed date form, and a round trip that keeps the value. The
// bad list shows that the obsolete forms, a non-GMT zone, an unknown month, hour 25 and empty text
// each give a false result.
TEST(ReleaseRanges, HttpDates) {
    EXPECT_EQ(httpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(parseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
    EXPECT_EQ(parseHttpDate(httpDate(1767225600)), 1767225600);
    for (const char* bad :
         {"Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994", "Sun, 06 Nov 1994 08:49:37 UTC",
          "Sun, 06 Foo 1994 08:49:37 GMT", "Sun, 06 Nov 1994 25:49:37 GMT", ""}) {
        EXPECT_FALSE(parseHttpDate(bad)) << bad;
    }
}

// Each test gets a fresh temporary folder holding one package, a service whose releases setting
// points at it, and a first full GET. The cases send its validators back.
class ReleaseFolder : public ::testing::Test {
protected:
    void SetUp() override {
        package = randomBytes(300 * 1024 + 17, 7); // several chunks and a short tail
        writeFile(releases.path() / "mireva_0.1.29+1_amd64.deb", package);
        Config c;
        c.releases = releases.path().string();
        service = std::make_unique<TestService>("sqlite", c);
        full = get({});
        // Everything after this depends on tag and lastModified taken from the server's own
        // answer, so the fixture stops here if the plain GET fails.
        ASSERT_EQ(full.status, 200);
        tag = full.header("etag");
        lastModified = full.header("last-modified");
    }
    Reply get(const Headers& headers) {
        // The "+" in the file name goes out percent-encoded as %2B. WholeFileWithItsValidators
        // also sends it raw.
        return call(service->port(), "GET", "/updates/mireva_0.1.29%2B1_amd64.deb", std::nullopt, {}, {}, headers);
    }

    TempDir releases;
    std::string package;
    std::unique_ptr<TestService> service;
    Reply full;
    std::string tag, lastModified;
};

TEST_F(ReleaseFolder, WholeFileWithItsValidators) {
    EXPECT_EQ(full.body, package);
    EXPECT_EQ(full.header("content-length"), std::to_string(package.size()));
    EXPECT_EQ(full.header("content-type"), "application/vnd.debian.binary-package");
    EXPECT_EQ(full.header("accept-ranges"), "bytes");
    EXPECT_EQ(full.header("cache-control"), "no-cache");
    // A strong tag starts with a quote; a weak one would start with W/.
    EXPECT_EQ(tag.front(), '"');
    EXPECT_TRUE(parseHttpDate(lastModified));
    // A "+" in the path is the file's own character.
    EXPECT_EQ(call(service->port(), "GET", "/updates/mireva_0.1.29+1_amd64.deb").body, package);

    // Replacing the file changes the tag.
    const auto replaced = randomBytes(package.size(), 8);
    // Same size, different bytes, so the changed tag cannot come from the size alone.
    writeFile(releases.path() / "mireva_0.1.29+1_amd64.deb", replaced);
    auto after = get({});
    EXPECT_EQ(after.body, replaced);
    EXPECT_NE(after.header("etag"), tag);
}

TEST_F(ReleaseFolder, RangeRequests) {
    const auto size = package.size();
    const std::string total = "/" + std::to_string(size);
    struct Case {
        std::string name;
        Headers headers;
        long status;
        std::string contentRange;
        std::size_t first, length;
    };
    // With size 307217 (300 KiB plus 17), "bytes=-17" resolves to 307200-307216/307217, and
    // "bytes=307217-" starts past the last byte, which gives 416.
    const Case cases[] = {
        {"resumed download",
         {{"Range", "bytes=1000-"}},
         206,
         "bytes 1000-" + std::to_string(size - 1) + total,
         1000,
         size - 1000},
        {"a middle slice", {{"Range", "bytes=70000-70099"}}, 206, "bytes 70000-70099" + total, 70000, 100},
        {"the last bytes",
         {{"Range", "bytes=-17"}},
         206,
         "bytes " + std::to_string(size - 17) + "-" + std::to_string(size - 1) + total,
         size - 17,
         17},
        {"past the end",
         {{"Range", "bytes=" + std::to_string(size) + "-"}},
         416,
         "bytes */" + std::to_string(size),
         0,
         0},
        {"several ranges: the whole file", {{"Range", "bytes=0-1,5-6"}}, 200, "", 0, size},
        {"malformed: the whole file", {{"Range", "bytes=9-3"}}, 200, "", 0, size},
        {"If-Range with the current tag",
         {{"Range", "bytes=1000-1999"}, {"If-Range", tag}},
         206,
         "bytes 1000-1999" + total,
         1000,
         1000},
        {"If-Range with the current date",
         {{"Range", "bytes=1000-1999"}, {"If-Range", lastModified}},
         206,
         "bytes 1000-1999" + total,
         1000,
         1000},
        {"If-Range with an old tag: the whole new file",
         {{"Range", "bytes=1000-"}, {"If-Range", "\"0-0-0\""}},
         200,
         "",
         0,
         size},
        {"If-Range with a weak tag never matches",
         {{"Range", "bytes=1000-"}, {"If-Range", "W/" + tag}},
         200,
         "",
         0,
         size},
        {"If-Range with another date",
         {{"Range", "bytes=1000-"}, {"If-Range", "Sun, 06 Nov 1994 08:49:37 GMT"}},
         200,
         "",
         0,
         size},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = get(c.headers);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.header("content-range"), c.contentRange);
        // A 416 carries no part of the file, so the length, body and tag checks stop here.
        if (c.status == 416) continue;
        EXPECT_EQ(r.header("content-length"), std::to_string(c.length));
        // EXPECT_TRUE instead of EXPECT_EQ, so a mismatch does not print hundreds of kilobytes of
        // binary.
        EXPECT_TRUE(r.body == package.substr(c.first, c.length));
        // Every 200 and 206 answer carries the same ETag as the fixture's full GET.
        EXPECT_EQ(r.header("etag"), tag);
    }
}

TEST_F(ReleaseFolder, ConditionalRequests) {
    const std::string older = "Sun, 06 Nov 1994 08:49:37 GMT";
    struct Case {
        std::string name;
        Headers headers;
        long status;
    };
    // "*" matches because the file exists. A weak tag in a list still matches here, unlike
    // If-Range. When If-None-Match is present and does not match, a matching If-Modified-Since
    // does not turn the answer into a 304.
    const Case cases[] = {
        {"If-None-Match with the current tag", {{"If-None-Match", tag}}, 304},
        {"If-None-Match in a list, weak form", {{"If-None-Match", "\"x\", W/" + tag}}, 304},
        {"If-None-Match *", {{"If-None-Match", "*"}}, 304},
        {"If-None-Match with an old tag", {{"If-None-Match", "\"0-0-0\""}}, 200},
        {"If-Modified-Since the file's date", {{"If-Modified-Since", lastModified}}, 304},
        {"If-Modified-Since an older date", {{"If-Modified-Since", older}}, 200},
        {"If-Modified-Since in an obsolete form is ignored",
         {{"If-Modified-Since", "Sunday, 06-Nov-94 08:49:37 GMT"}},
         200},
        {"If-None-Match decides over If-Modified-Since",
         {{"If-None-Match", "\"0-0-0\""}, {"If-Modified-Since", lastModified}},
         200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = get(c.headers);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.header("etag"), tag);
        // A 304 has an empty body; a 200 has the whole file.
        EXPECT_EQ(r.body.size(), c.status == 304 ? 0 : package.size());
    }
}

TEST_F(ReleaseFolder, HeadSendsTheHeadOnly) {
    // Pipelined on one connection: if HEAD carried a body, the second answer would not start
    // right after the first head.
    RawConnection connection(service->port());
    // Three requests in one send: a HEAD of the file, a HEAD of a missing file, then a ranged GET
    // that asks to close. The close lets receiveAll end there.
    connection.send("HEAD /updates/mireva_0.1.29%2B1_amd64.deb HTTP/1.1\r\nHost: a\r\n\r\n"
                    "HEAD /updates/missing.deb HTTP/1.1\r\nHost: a\r\n\r\n"
                    "GET /updates/mireva_0.1.29%2B1_amd64.deb HTTP/1.1\r\nHost: a\r\nRange: bytes=0-9\r\n"
                    "Connection: close\r\n\r\n");
    const std::string answers = connection.receiveAll();
    const std::string first = headOf(answers);
    EXPECT_EQ(first.substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_EQ(contentLengthOf(first), package.size());
    EXPECT_NE(first.find("ETag: " + tag), std::string::npos);
    // The second head is parsed from where the first head ended. Any body bytes after the first
    // HEAD would land here and break the status check.
    const std::string second = headOf(answers.substr(first.size()));
    EXPECT_EQ(second.substr(0, 12), "HTTP/1.1 404");
    EXPECT_GT(contentLengthOf(second), 0u); // the length of the GET answer, not sent
    const std::string third = answers.substr(first.size() + second.size());
    EXPECT_EQ(third.substr(0, 12), "HTTP/1.1 206");
    // After the third head come exactly the ten bytes that bytes=0-9 names, and then the close.
    EXPECT_EQ(third.substr(headOf(third).size()), package.substr(0, 10));
}

TEST_F(ReleaseFolder, OnlyReadingMethods) {
    // Each writing method gets 405, with an Allow header that names the two reading methods.
    for (const char* method : {"POST", "PUT", "DELETE"}) {
        const auto r = call(service->port(), method, "/updates/mireva_0.1.29%2B1_amd64.deb", json::object());
        EXPECT_EQ(r.status, 405) << method;
        EXPECT_EQ(r.header("allow"), "GET, HEAD") << method;
    }
}

TEST_F(ReleaseFolder, HugeFileIsNeverReadWhole) {
    // A sparse 5 GiB file takes no disk; reading it whole into memory would take minutes or fail.
    const auto huge = releases.path() / "huge.bin";
    // 5ull << 30 is 5368709120 bytes, beyond 32 bits, so the length must survive in 64 bits from
    // the stat to the header.
    const std::uint64_t size = 5ull << 30;
    // One byte is written and the file is then extended. The grown region reads as zeros, which is
    // why the last four bytes are expected to be '\0'.
    std::ofstream(huge, std::ios::binary).put('x');
    std::filesystem::resize_file(huge, size);
    RawConnection connection(service->port());
    connection.send("HEAD /updates/huge.bin HTTP/1.1\r\nHost: a\r\n\r\n");
    // One 4096-byte read is enough for a head, and a HEAD sends nothing after it.
    EXPECT_EQ(contentLengthOf(connection.receive(4096)), size);
    // bytes=-4 resolves to first 5368709116 and last 5368709119, so the server must seek near the
    // end instead of reading up to it.
    const auto tail = call(service->port(), "GET", "/updates/huge.bin", std::nullopt, {}, {}, {{"Range", "bytes=-4"}});
    EXPECT_EQ(tail.status, 206);
    EXPECT_EQ(tail.header("content-range"),
              "bytes " + std::to_string(size - 4) + "-" + std::to_string(size - 1) + "/" + std::to_string(size));
    EXPECT_EQ(tail.body, std::string(4, '\0'));
}

// The transport alone, with a short write limit, so a slow and a stalled reader take about a
// second each.
TEST(FileTransport, WriteLimitAppliesToEachChunk) {
    TempDir releases;
    // 16 MiB of content, so the server must wait on a full socket many times during one answer.
    const auto package = randomBytes(16 << 20, 9); // far more than the socket buffers hold
    writeFile(releases.path() / "big.bin", package);
    ServerOptions options{.host = "127.0.0.1", .port = 0, .workers = 1, .accessLog = false};
    // The server is built here with 450 ms instead of its usual setting, so that both readers
    // below finish quickly.
    options.writeTimeout = std::chrono::milliseconds(450);
    const auto root = releases.path();
    Server server(options, [root](Request& r) { return serveRelease(root, r); });
    const auto port = server.start();
    const std::string request = "GET /updates/big.bin HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n";

    // Slow: stops for a third of the limit after every 1.5 MiB, so the whole answer takes longer
    // than the limit while no chunk waits that long.
    {
        // The 64 KiB receive buffer keeps little in flight, so the server's writes block whenever
        // this reader pauses.
        RawConnection slow(port, 64 * 1024);
        slow.send(request);
        std::string answer;
        const auto started = std::chrono::steady_clock::now();
        // Starting at 0 makes the first pause come after the first read. Pauses then fall at 0,
        // 1.5, 3 … 15 MiB: 11 pauses of 150 ms, at least 1650 ms in all, yet each is under 450 ms.
        std::size_t nextPause = 0;
        for (std::string part; !(part = slow.receive(512 * 1024)).empty();) {
            answer += part;
            if (answer.size() >= nextPause) {
                std::this_thread::sleep_for(options.writeTimeout / 3);
                nextPause += 1536 * 1024;
            }
        }
        const auto took = std::chrono::steady_clock::now() - started;
        const std::string head = headOf(answer);
        EXPECT_EQ(contentLengthOf(head), package.size());
        EXPECT_EQ(answer.size() - head.size(), package.size());
        EXPECT_TRUE(answer.substr(head.size()) == package);
        EXPECT_GT(took, options.writeTimeout); // the whole answer outlasted the limit
    }
    // Stalled: the server gives up on it after one write limit instead of holding it forever.
    {
        RawConnection stalled(port, 64 * 1024);
        stalled.send(request);
        // Three limits without reading lets the server's sends fill both buffers and then wait
        // longer than 450 ms.
        std::this_thread::sleep_for(options.writeTimeout * 3);
        const std::string answer = stalled.receiveAll();
        ASSERT_FALSE(answer.empty());
        // The connection ended with fewer body bytes than the file, so the server stopped partway
        // instead of finishing the answer.
        EXPECT_LT(answer.size() - headOf(answer).size(), package.size());
    }
}

} // namespace
} // namespace mireva::service::test
