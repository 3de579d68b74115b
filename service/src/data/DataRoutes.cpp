#include "accounts/Accounts.h"
#include "data/Tasks.h"
#include "http/Router.h"

namespace mireva::service {

namespace {
// Puts an already-serialized list text into the body without parsing it again; the content type
// stays at Response's default.
Response jsonText(std::string body) {
    Response out;
    out.body = std::move(body);
    return out;
}
} // namespace

void addDataRoutes(Router& router, Accounts& accounts, Tasks& tasks, Notes& notes) {
    router.add("GET", "/todos", [&](const Request& r) {
        return jsonText(tasks.list(accounts.authenticate(r.bearerToken())));
    });
    router.add("POST", "/todos/sync", [&](const Request& r) {
        auto user = accounts.authenticate(r.bearerToken());
        // The raw body is handed on unparsed; checking it is left to sync.
        tasks.sync(user, r.body);
        return Response::json({{"success", true}});
    });
    router.add("POST", "/todos/{id}/toggle", [&](const Request& r) {
        // The path id goes on as text, unchecked here.
        tasks.toggle(accounts.authenticate(r.bearerToken()), r.params.at("id"));
        return Response::json({{"success", true}});
    });
    router.add("GET", "/notes", [&](const Request& r) {
        return jsonText(notes.list(accounts.authenticate(r.bearerToken())));
    });
    router.add("POST", "/notes/sync", [&](const Request& r) {
        auto user = accounts.authenticate(r.bearerToken());
        notes.sync(user, r.body);
        return Response::json({{"success", true}});
    });
}

} // namespace mireva::service
