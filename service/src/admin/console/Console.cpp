/*
 * Serves the console's embedded files under Prefix. owns decides whether a path belongs to the
 * console. answer maps the rest of the path to an exact file name, with an empty rest meaning
 * index.html, and refuses any method but GET and HEAD with 405 and an Allow header. Otherwise it
 * returns the file's bytes with a type from its extension and headers that forbid framing,
 * referrers, caching and any outside source.
 */
#include "Console.h"

#include "ConsoleFiles.h"

#include <string>

namespace mireva::service::console {

namespace {

// The page's script and style come only from these files; data goes only to this service. No
// inline script or style is allowed, so text that reaches the page can never run.
constexpr const char* Policy = "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
                               "connect-src 'self'; form-action 'none'; base-uri 'none'; frame-ancestors 'none'";

// Only the extension picks the type; any other name is served as opaque bytes.
std::string_view typeOf(std::string_view name) {
    if (name.ends_with(".html")) return "text/html; charset=utf-8";
    if (name.ends_with(".css")) return "text/css; charset=utf-8";
    if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
    return "application/octet-stream";
}

const File* find(std::string_view name) {
    for (const auto& file : files()) {
        if (name == file.name) return &file;
    }
    return nullptr;
}

} // namespace

bool owns(std::string_view path) {
    // "/super-admin" and "/super-admin/app.js" match, but "/super-adminx" does not, since the next
    // character must be a slash.
    return path.starts_with(Prefix) && (path.size() == Prefix.size() || path[Prefix.size()] == '/');
}

Response answer(const Request& request) {
    // Relies on owns(path) having been true, so the path is at least Prefix long.
    std::string_view rest = std::string_view(request.path).substr(Prefix.size());
    // Dropping the slash makes "/super-admin" and "/super-admin/" both give index.html, and turns
    // "/super-admin/app.js" into "app.js".
    if (!rest.empty()) rest.remove_prefix(1);
    const File* file = find(rest.empty() ? "index.html" : rest);
    // The name is looked up before the method, so an unknown name is 404 whatever the method.
    if (!file) return Response::error(Fault::NotFound, messages::NotFound);
    if (request.method != "GET" && request.method != "HEAD") {
        auto refused = Response::error(Fault::MethodNotAllowed, messages::MethodNotAllowed);
        refused.headers.emplace_back("Allow", "GET, HEAD");
        return refused;
    }
    Response out;
    out.contentType = std::string(typeOf(file->name));
    out.body = std::string(file->bytes());
    // Each response gets these headers, whatever the file.
    out.headers = {{"Content-Security-Policy", Policy},
                   {"X-Frame-Options", "DENY"},
                   {"Referrer-Policy", "no-referrer"},
                   {"Cache-Control", "no-store"}};
    return out;
}

} // namespace mireva::service::console
