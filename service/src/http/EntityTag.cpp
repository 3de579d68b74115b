/*
 * Computes entity tags and evaluates the If-Match and If-None-Match conditional headers. A tag is
 * the quoted hex of a 16-byte BLAKE2b hash of the representation. If-Match is compared strongly,
 * so weak tags never match. If-None-Match is compared weakly, ignoring the "W/" prefix. The
 * remaining helpers build a 304 response, extract the If-Match header, and throw
 * PreconditionFailed when a present condition fails.
 */
#include "http/EntityTag.h"

#include "core/Crypto.h"

#include <sodium.h>

namespace mireva::service {

std::string entityTagOf(std::string_view representation) {
    unsigned char digest[16];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(representation.data()),
                       representation.size(), nullptr, 0);
    // 16 bytes give 32 hex digits, so a tag is always 34 characters including its quotes.
    return '"' + crypto::toHex(digest, sizeof digest) + '"';
}

bool ifMatchAccepts(std::string_view header, std::string_view current) {
    const auto isSpace = [](char c) {
        return c == ' ' || c == '\t';
    };
    std::size_t i = 0;
    while (i < header.size()) {
        while (i < header.size() && (isSpace(header[i]) || header[i] == ',')) ++i;
        if (i == header.size()) break;
        // A "*" anywhere in the list accepts any current tag.
        if (header[i] == '*') return true;
        const bool weak = header.compare(i, 2, "W/") == 0;
        if (weak) i += 2;
        // Anything other than a quoted tag rejects the whole header. Example: header W/"a", "b"
        // with current "b" skips the weak tag, then matches "b" exactly.
        if (i >= header.size() || header[i] != '"') return false; // not a list of entity tags
        const std::size_t close = header.find('"', i + 1);
        if (close == std::string_view::npos) return false;
        if (!weak && header.substr(i, close + 1 - i) == current) return true;
        i = close + 1;
    }
    return false;
}

bool ifNoneMatchHolds(std::string_view header, std::string_view tag) {
    const auto trim = [](std::string_view v) {
        while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
        while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
        return v;
    };
    header = trim(header);
    // "*" counts only as the whole header value.
    if (header == "*") return true;
    while (!header.empty()) {
        const auto comma = header.find(',');
        auto candidate = trim(header.substr(0, comma));
        // Splits on commas without regard to quotes.
        header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
        // Weak comparison: W/"x" matches tag "x".
        if (candidate.substr(0, 2) == "W/") candidate.remove_prefix(2);
        if (candidate == tag) return true;
    }
    return false;
}

std::optional<Response> notModified(const Request& request, const std::string& tag) {
    auto it = request.headers.find("if-none-match");
    if (it == request.headers.end() || !ifNoneMatchHolds(it->second, tag)) return std::nullopt;
    Response out;
    // The 304 carries the ETag so the client can keep using its cached copy.
    out.status = 304;
    out.headers.emplace_back("ETag", tag);
    return out;
}

std::optional<std::string> ifMatchOf(const Request& request) {
    auto it = request.headers.find("if-match");
    if (it == request.headers.end()) return std::nullopt;
    return it->second;
}

void requireMatch(const std::optional<std::string>& ifMatch, std::string_view current) {
    // With no If-Match header, the change is allowed.
    if (ifMatch && !ifMatchAccepts(*ifMatch, entityTagOf(current)))
        throw ApiError(Fault::PreconditionFailed, messages::ListChanged);
}

void requireTagMatch(std::string_view ifMatch, std::string_view currentTag) {
    if (!ifMatchAccepts(ifMatch, currentTag)) throw ApiError(Fault::PreconditionFailed, messages::ListChanged);
}

Response withEntityTag(Response response, const std::string& tag) {
    response.headers.emplace_back("ETag", tag);
    return response;
}

} // namespace mireva::service
