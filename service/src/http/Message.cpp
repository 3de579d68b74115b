/*
 * Maps faults to HTTP statuses, reads headers, query values and the bearer token of a request,
 * parses bodies as JSON after a bracket-depth check, and builds JSON, HTML, redirect and error
 * responses. It also holds the percent and HTML escaping used for query strings and pages.
 */
#include "http/Message.h"

#include "http/JsonBrackets.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace mireva::service {

int statusOf(Fault fault) {
    switch (fault) {
    case Fault::BadInput: return 400;
    case Fault::NotSignedIn: return 401;
    case Fault::Forbidden: return 403;
    case Fault::NotFound: return 404;
    case Fault::MethodNotAllowed: return 405;
    case Fault::Conflict: return 409;
    case Fault::PreconditionFailed: return 412;
    case Fault::TooLarge: return 413;
    case Fault::TooMany: return 429;
    case Fault::Upstream: return 502;
    case Fault::Unavailable: return 503;
    case Fault::Internal: return 500;
    }
    // Reached only for a Fault value outside the named ones, which the switch does not cover.
    return 500;
}

std::string Request::header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    // An absent header and a present but empty one both give "".
    return it == headers.end() ? std::string() : it->second;
}

std::string Request::queryValue(const std::string& name) const {
    auto it = query.find(name);
    return it == query.end() ? std::string() : it->second;
}

std::optional<std::string> Request::bearerToken() const {
    const std::string value = header("authorization");
    constexpr std::string_view prefix = "Bearer ";
    // The prefix match is case-sensitive and needs at least one byte after it: "Bearer abc" gives
    // "abc", while "Bearer " or "bearer abc" give none.
    if (value.size() <= prefix.size() || value.compare(0, prefix.size(), prefix) != 0) {
        return std::nullopt;
    }
    return value.substr(prefix.size());
}

namespace {
// The deepest nesting of arrays and objects in JSON text, strings skipped. Linear, and no value
// is built: the callback form of the parser rescans the enclosing array after every element,
// which made a list of 100,000 records take seconds.
int nestingDepth(std::string_view text) {
    int depth = 0, deepest = 0;
    scanBrackets(text, 0, [&](char c) {
        if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else {
            // Unbalanced text can drive depth below zero; only opening brackets raise deepest, so
            // "[[{}]]" gives 3.
            --depth;
        }
        return true;
    });
    return deepest;
}
} // namespace

nlohmann::json parseJsonText(std::string_view text) {
    // Checked before parsing; the parser keeps its own stack, so the depth of the text costs no
    // recursion there.
    if (nestingDepth(text) > MaxJsonDepth) throw ApiError(Fault::BadInput, messages::BadRequest);
    // No callback and exceptions off: text that is not JSON comes back as a discarded value
    // instead of throwing.
    return nlohmann::json::parse(text, nullptr, false);
}

nlohmann::json Request::jsonObject() const {
    auto value = parseJsonText(body);
    // Text that is not JSON and valid JSON that is not an object (an array, a number) are refused
    // alike.
    if (value.is_discarded() || !value.is_object()) {
        throw ApiError(Fault::BadInput, messages::BadRequest);
    }
    return value;
}

Response Response::json(const nlohmann::json& value, int status) {
    Response r;
    r.status = status;
    // Compact output with non-ASCII text kept as UTF-8; invalid UTF-8 in a string is replaced with
    // U+FFFD instead of throwing.
    r.body = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return r;
}

Response Response::jsonText(std::string body) {
    Response r;
    // Status 200 and the application/json default are kept.
    r.body = std::move(body);
    return r;
}

Response Response::html(std::string page, int status) {
    Response r;
    r.status = status;
    r.contentType = "text/html; charset=utf-8";
    r.body = std::move(page);
    // The service's pages carry their style inline and submit forms only to the service itself;
    // nothing else may load or run, whatever a page happens to echo.
    r.headers.emplace_back("Content-Security-Policy",
                           "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; base-uri 'none'");
    return r;
}

Response Response::redirect(const std::string& location) {
    Response r;
    r.status = 302;
    r.contentType = "text/plain; charset=utf-8";
    r.headers.emplace_back("Location", location);
    return r;
}

Response Response::error(Fault fault, const std::string& message) {
    // The same text goes under both keys.
    return json({{"message", message}, {"error", message}}, statusOf(fault));
}

namespace {
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
} // namespace

std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string percentEncode(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    // Only letters, digits and "-_.~" pass; every other byte becomes %XX in upper case, so a space
    // gives %20 and the UTF-8 bytes of "é" give %C3%A9.
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return out;
}

std::map<std::string, std::string> parseQuery(std::string_view query) {
    std::map<std::string, std::string> out;
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view part = query.substr(0, amp);
        // An empty part, from "&&" or a trailing "&", is skipped.
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (part.empty()) continue;
        auto eq = part.find('=');
        std::string name = percentDecode(part.substr(0, eq));
        // A name without "=" gets an empty value: "a&b=1" gives a="" and b="1".
        std::string value = eq == std::string_view::npos ? std::string() : percentDecode(part.substr(eq + 1));
        // emplace leaves an existing name alone, so "a=1&a=2" keeps a="1".
        out.emplace(std::move(name), std::move(value));
    }
    return out;
}

std::string escapeHtml(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

} // namespace mireva::service
