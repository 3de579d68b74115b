/*
 * Registers the task endpoints on the router, and each one first turns the request's bearer token
 * into a user through Accounts. GET answers from the cached view with its entity tag, or with the
 * not-modified reply that notModified gives. The sync upload passes the request's If-Match on and
 * returns the list's new tag. Toggle takes the shown id from the path.
 */
#include "accounts/Accounts.h"
#include "data/Tasks.h"
#include "http/EntityTag.h"
#include "http/Router.h"

namespace mireva::service {

void addTaskRoutes(Router& router, Accounts& accounts, Tasks& tasks) {
    router.add("GET", "/todos", [&](const Request& r) {
        auto view = tasks.view(accounts.authenticate(r.bearerToken()));
        if (auto unchanged = notModified(r, view.etag)) return *unchanged;
        // The JSON body starts empty and then takes the view's shared text, so the cached list is
        // handed over whole.
        Response out = Response::jsonText({});
        out.sharedBody = std::move(view.text);
        return withEntityTag(std::move(out), view.etag);
    });
    router.add("POST", "/todos/sync", [&](const Request& r) {
        auto user = accounts.authenticate(r.bearerToken());
        const UploadResult result = tasks.sync(user, r.body, ifMatchOf(r));
        return withEntityTag(Response::json({{"success", true}}), result.etag);
    });
    router.add("POST", "/todos/{id}/toggle", [&](const Request& r) {
        tasks.toggle(accounts.authenticate(r.bearerToken()), r.params.at("id"));
        return Response::json({{"success", true}});
    });
}

} // namespace mireva::service
