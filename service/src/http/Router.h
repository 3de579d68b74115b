#pragma once

#include "http/Message.h"

#include <functional>
#include <string>
#include <vector>

namespace mireva::service {

using Handler = std::function<Response(const Request&)>;

// Maps method + path pattern to a handler. A pattern is a path whose segments are literal or
// "{name}" (one segment, available as request.params["name"]). Feature modules add their
// routes at start; dispatch is read-only afterwards and safe from many threads.
class Router {
public:
    void add(std::string method, std::string pattern, Handler handler);

    // Runs the matching handler. ApiError becomes its error answer, any other exception a 500;
    // an unknown path is 404 and a known path with another method 405.
    Response dispatch(Request& request) const;

private:
    struct Route {
        std::string method;
        std::string pattern;
        std::vector<std::string> segments;
        Handler handler;
    };
    std::vector<Route> routes_;
};

std::vector<std::string> splitPath(std::string_view path);

} // namespace mireva::service
