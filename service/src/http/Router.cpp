/*
 * Keeps routes in the order added, each pattern split into segments once by add. dispatch rejects
 * query text that is not UTF-8, walks the routes in order, matches segment count and literal
 * segments, captures "{name}" segments percent-decoded, and calls the first route whose method
 * also matches.
 */
#include "http/Router.h"

#include "core/Utf8.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

namespace mireva::service {

std::vector<std::string> splitPath(std::string_view path) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < path.size()) {
        if (path[i] == '/') {
            ++i;
            continue;
        }
        auto end = path.find('/', i);
        if (end == std::string_view::npos) end = path.size();
        out.emplace_back(path.substr(i, end - i));
        i = end;
    }
    return out;
}

void Router::add(std::string method, std::string pattern, Handler handler) {
    auto segments = splitPath(pattern);
    routes_.push_back({std::move(method), std::move(pattern), std::move(segments), std::move(handler)});
}

namespace {
bool isParam(const std::string& segment) {
    // Needs at least one character between the braces, so "{}" stays a literal segment.
    return segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
}
} // namespace

Response Router::dispatch(Request& request) const {
    // Text that is not UTF-8 is refused before any handler stores, compares or echoes it.
    for (const auto& [name, value] : request.query) {
        if (!isValidUtf8(name) || !isValidUtf8(value)) return Response::error(Fault::BadInput, messages::BadRequest);
    }
    const auto segments = splitPath(request.path);
    bool pathKnown = false;
    for (const auto& route : routes_) {
        if (route.segments.size() != segments.size()) continue;
        std::map<std::string, std::string> params;
        bool match = true;
        for (std::size_t i = 0; i < segments.size() && match; ++i) {
            if (isParam(route.segments[i])) {
                // Only parameter segments are decoded; literal segments compare raw, so "%61uth"
                // does not match "auth".
                params[route.segments[i].substr(1, route.segments[i].size() - 2)] = percentDecode(segments[i]);
            } else {
                match = route.segments[i] == segments[i];
            }
        }
        if (!match) continue;
        // Set before the method check, so a path served only under other methods answers 405, not
        // 404.
        pathKnown = true;
        for (const auto& [name, value] : params) {
            // A decoded parameter that is not UTF-8 ends dispatch with 400, even if this route's
            // method would not have matched.
            if (!isValidUtf8(value)) return Response::error(Fault::BadInput, messages::BadRequest);
        }
        if (route.method != request.method) continue;
        request.params = std::move(params);
        request.route = route.pattern;
        try {
            return route.handler(request);
        } catch (const ApiError& e) {
            return Response::error(e.fault(), e.what());
        } catch (const std::exception& e) {
            // Only the method and path are logged, never the query or body.
            spdlog::error("{} {} failed: {}", request.method, request.path, e.what());
            return Response::error(Fault::Internal, messages::Internal);
        }
    }
    return pathKnown ? Response::error(Fault::MethodNotAllowed, messages::MethodNotAllowed)
                     : Response::error(Fault::NotFound, messages::NotFound);
}

} // namespace mireva::service
