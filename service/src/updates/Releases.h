#pragma once

#include "http/Message.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mireva::service {

// Serves the files of a release folder read-only for GET and HEAD "/updates/…"; nothing outside
// the folder, whatever the path says (dot segments, encoded separators, links leading out).
// Files go out in chunks from disk, with validators (ETag, Last-Modified), conditional requests
// (If-None-Match, If-Modified-Since) and one byte range (Range, If-Range) for resumed downloads.
Response serveRelease(const std::filesystem::path& root, const Request& request);

// One byte range of a representation of a given size, as a Range header asks for it.
struct ByteRange {
    enum class Kind { Whole, Part, Unsatisfiable };
    Kind kind = Kind::Whole; // Whole: no range, or one this server ignores (several, malformed)
    std::uint64_t first = 0;
    std::uint64_t length = 0;
};
ByteRange parseRange(std::string_view header, std::uint64_t size);

// IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT") to and from seconds since the epoch.
std::string httpDate(std::int64_t seconds);
std::optional<std::int64_t> parseHttpDate(std::string_view text);

} // namespace mireva::service
