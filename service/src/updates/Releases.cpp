/*
 * Serves the files under a release folder for GET and HEAD requests on "/updates/…". serveRelease
 * checks each path segment and resolves the path to a real file that must lie inside the folder.
 * It then builds an ETag and a Last-Modified date from the opened file and answers 304 when a
 * conditional header matches. Otherwise it asks parseRange for at most one byte range, and only
 * when If-Range holds, and hands a FileSlice of the open file to the response so the body is sent
 * from disk. httpDate and parseHttpDate convert the single IMF-fixdate form in both directions,
 * sharing only the constant name tables below.
 */
#include "updates/Releases.h"

#include "http/EntityTag.h"
#include "http/FileBody.h"
#include "http/Router.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <ctime>

namespace mireva::service {

namespace {

// Chosen by extension alone and case-sensitively, so ".JSON" or ".Deb" falls through to
// application/octet-stream.
std::string contentTypeOf(const std::filesystem::path& file) {
    const auto ext = file.extension().string();
    if (ext == ".json") return "application/json";
    if (ext == ".txt" || ext == ".sig" || ext == ".minisig") return "text/plain; charset=utf-8";
    if (ext == ".deb") return "application/vnd.debian.binary-package";
    return "application/octet-stream";
}

// Indexed by std::tm's tm_wday (0 is Sunday) and tm_mon (0 is January); parseHttpDate searches the
// month table to turn a name back into that index.
constexpr std::array<const char*, 7> weekdays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Strips only spaces and tabs, the whitespace allowed around header values; the result is a view
// into the same characters.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Whole text of plain decimal digits only: "", "12a", "+5" and "-1" all give nullopt, since
// from_chars into an unsigned type takes no sign, and a value beyond 2^64-1 fails as out of range.
std::optional<std::uint64_t> number(std::string_view text) {
    std::uint64_t value = 0;
    if (text.empty()) return std::nullopt;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A strong validator from what changes when the file does: its size and its time stamp to the
// nanosecond.
std::string entityTag(const OpenFile& file) {
    // Three hex numbers of at most 16 digits each plus quotes and dashes need at most 52
    // characters, so 64 never truncates; a 4096-byte file stamped 255 s and 5 ns gives
    // "\"1000-ff-5\"".
    char tag[64];
    std::snprintf(tag, sizeof tag, "\"%llx-%llx-%lx\"", static_cast<unsigned long long>(file.size()),
                  static_cast<unsigned long long>(file.modifiedSeconds()),
                  static_cast<unsigned long>(file.modifiedNanoseconds()));
    return tag;
}

// If-Range: the range applies only while the client's copy is this file. A tag must match
// strongly; a date must be exactly the file's Last-Modified.
bool ifRangeHolds(std::string_view header, const std::string& tag, const std::string& lastModified) {
    // An empty value means no condition, so the range applies. A weak "W/…" tag can never equal
    // the quoted strong tag, so it drops the range and the whole file goes out. A date must match
    // the Last-Modified text character for character.
    header = trim(header);
    if (header.empty()) return true;
    if (header.front() == '"' || header.substr(0, 2) == "W/") return header == tag;
    return header == lastModified;
}

Response rangeNotSatisfiable(std::uint64_t size) {
    Response r = Response::json({{"message", "请求的范围超出文件"}, {"error", "请求的范围超出文件"}}, 416);
    r.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    return r;
}

} // namespace

// The names come from the fixed tables rather than from a locale, so the text stays English
// whatever the process locale is; gmtime_r gives UTC fields.
std::string httpDate(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", weekdays[tm.tm_wday], tm.tm_mday,
                  months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

std::optional<std::int64_t> parseHttpDate(std::string_view text) {
    // "Sun, 06 Nov 1994 08:49:37 GMT": the one form senders must use; obsolete forms count as absent.
    text = trim(text);
    // Fixed layout: weekday at 0–2 (never checked), ", " at 3, day at 5, month at 8, year at 12,
    // hour at 17, minute at 20, second at 23, " GMT" at 25, for exactly 29 characters.
    if (text.size() != 29 || text.substr(3, 2) != ", " || text.substr(25) != " GMT") return std::nullopt;
    std::tm tm{};
    const auto field = [&](std::size_t at, std::size_t length) {
        return number(text.substr(at, length));
    };
    const auto day = field(5, 2), year = field(12, 4), hour = field(17, 2), minute = field(20, 2),
               second = field(23, 2);
    if (!day || !year || !hour || !minute || !second || text[7] != ' ' || text[11] != ' ' || text[16] != ' ' ||
        text[19] != ':' || text[22] != ':')
        return std::nullopt;
    int month = -1;
    for (std::size_t i = 0; i < months.size(); ++i) {
        if (text.substr(8, 3) == months[i]) month = static_cast<int>(i);
    }
    // Second 60 admits a leap second, and the day is not checked against the month, so timegm
    // normalises "31 Feb" into early March instead of rejecting it.
    if (month < 0 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
    tm.tm_year = static_cast<int>(*year) - 1900;
    tm.tm_mon = month;
    tm.tm_mday = static_cast<int>(*day);
    tm.tm_hour = static_cast<int>(*hour);
    tm.tm_min = static_cast<int>(*minute);
    tm.tm_sec = static_cast<int>(*second);
    // timegm reads the fields as UTC; mktime would apply the local time zone.
    return static_cast<std::int64_t>(timegm(&tm));
}

// For a 1000-byte file: "bytes=0-499" gives first 0 and length 500, "bytes=-200" gives 800/200,
// "bytes=900-" gives 900/100, and "bytes=500-2000" clamps to 500/500. "bytes=1000-" or "bytes=-0"
// is Unsatisfiable, while "bytes=5-3" or any malformed text gives Whole. The unit name is matched
// case-insensitively.
ByteRange parseRange(std::string_view header, std::uint64_t size) {
    ByteRange whole;
    header = trim(header);
    constexpr std::string_view unit = "bytes=";
    if (header.size() < unit.size()) return whole;
    for (std::size_t i = 0; i < unit.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(header[i])) != unit[i]) return whole;
    }
    const auto spec = trim(header.substr(unit.size()));
    // Several ranges would need a multipart answer; the whole file is an allowed answer instead.
    if (spec.find(',') != std::string_view::npos) return whole;
    const auto dash = spec.find('-');
    if (dash == std::string_view::npos) return whole;
    const auto firstText = trim(spec.substr(0, dash)), lastText = trim(spec.substr(dash + 1));
    ByteRange part;
    part.kind = ByteRange::Kind::Part;
    ByteRange unsatisfiable;
    unsatisfiable.kind = ByteRange::Kind::Unsatisfiable;
    if (firstText.empty()) {
        // The last n bytes.
        const auto n = number(lastText);
        if (!n) return whole;
        if (*n == 0) return unsatisfiable;
        if (size == 0) return whole; // nothing to cut a suffix from: the (empty) whole
        part.length = std::min(*n, size);
        part.first = size - part.length;
        return part;
    }
    const auto first = number(firstText);
    if (!first) return whole;
    // Defaults to the last byte; for an empty file it is 0, but any first is then >= size and
    // returns Unsatisfiable before length is computed, so last - first never underflows.
    std::uint64_t last = size == 0 ? 0 : size - 1;
    if (!lastText.empty()) {
        const auto given = number(lastText);
        if (!given || *given < *first) return whole;
        last = std::min(*given, last);
    }
    if (*first >= size) return unsatisfiable;
    part.first = *first;
    part.length = last - *first + 1;
    return part;
}

// Every refusal inside the folder, whether a bad segment, a missing file, a directory or a link
// leading out, is the same 404, so a reply does not show which check failed.
Response serveRelease(const std::filesystem::path& root, const Request& request) {
    if (request.method != "GET" && request.method != "HEAD") {
        auto refused = Response::error(Fault::MethodNotAllowed, messages::MethodNotAllowed);
        refused.headers.emplace_back("Allow", "GET, HEAD");
        return refused;
    }
    const auto notFound = Response::error(Fault::NotFound, "文件不存在");
    const std::string prefix = "/updates/";
    if (request.path.rfind(prefix, 0) != 0) return notFound;
    std::filesystem::path file = root;
    std::size_t segments = 0;
    // Each segment is decoded before it is checked, so "%2e%2e" or "%2F" cannot climb out or add
    // separators; a NUL is rejected as well.
    for (const auto& raw : splitPath(std::string_view(request.path).substr(prefix.size()))) {
        // A "+" in a path is itself (package versions carry it), not a space as in a query.
        std::string literalPlus;
        for (char c : raw) literalPlus += c == '+' ? std::string("%2B") : std::string(1, c);
        const auto segment = percentDecode(literalPlus);
        if (segment.empty() || segment == "." || segment == ".." ||
            segment.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
            return notFound;
        }
        file /= segment;
        ++segments;
    }
    // "/updates/" alone names the folder itself, not a file.
    if (segments == 0) return notFound;
    std::error_code ec;
    // canonical follows links and fails on missing paths; comparing two canonical paths lets a
    // link whose target lies outside the folder be caught below.
    const auto base = std::filesystem::canonical(root, ec);
    if (ec) return notFound;
    const auto real = std::filesystem::canonical(file, ec);
    if (ec || !std::filesystem::is_regular_file(real, ec)) return notFound;
    // Links inside the folder may not lead out of it.
    const auto rel = real.lexically_relative(base);
    // An empty relative path means the two paths share no root.
    if (rel.empty() || *rel.begin() == "..") return notFound;
    auto opened = OpenFile::open(real);
    if (!opened) return notFound;

    // The tag and date come from the opened handle, so they describe the same file whose bytes are
    // sent.
    const std::string tag = entityTag(*opened);
    const std::string lastModified = httpDate(opened->modifiedSeconds());
    Response out;
    out.contentType = contentTypeOf(real);
    // Caches may keep a copy but must ask first: a manifest changes in place when a release is published.
    out.headers = {
        {"ETag", tag}, {"Last-Modified", lastModified}, {"Accept-Ranges", "bytes"}, {"Cache-Control", "no-cache"}};

    // If-None-Match wins when present; If-Modified-Since is used only without it and compares
    // whole seconds, as Last-Modified carries no fraction. The 304 keeps the validator headers and
    // has no body.
    const auto noneMatch = request.headers.find("if-none-match");
    bool unchanged = false;
    if (noneMatch != request.headers.end()) {
        unchanged = ifNoneMatchHolds(noneMatch->second, tag);
    } else if (auto since = parseHttpDate(request.header("if-modified-since"))) {
        unchanged = opened->modifiedSeconds() <= *since;
    }
    if (unchanged) {
        out.status = 304;
        return out;
    }

    ByteRange range;
    const auto rangeHeader = request.headers.find("range");
    // When If-Range fails the Range header is ignored and a full 200 follows, so a resumed
    // download never splices bytes of two different files.
    if (rangeHeader != request.headers.end() && ifRangeHolds(request.header("if-range"), tag, lastModified)) {
        range = parseRange(rangeHeader->second, opened->size());
    }
    if (range.kind == ByteRange::Kind::Unsatisfiable) return rangeNotSatisfiable(opened->size());
    auto slice = std::make_shared<FileSlice>();
    slice->file = std::move(opened);
    if (range.kind == ByteRange::Kind::Part) {
        out.status = 206;
        // For first 800 and length 200 of a 1000-byte file: "bytes 800-999/1000".
        out.headers.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                      std::to_string(range.first + range.length - 1) + "/" +
                                                      std::to_string(slice->file->size()));
        slice->offset = range.first;
        slice->length = range.length;
    } else {
        slice->length = slice->file->size();
    }
    out.file = std::move(slice);
    return out;
}

} // namespace mireva::service
