#include "accounts/Accounts.h"
#include "data/Tasks.h"
#include "http/Router.h"

namespace mireva::service {

void addTaskRoutes(Router& router, Accounts& accounts, Tasks& tasks) {
    router.add("GET", "/todos", [&](const Request& r) {
        return Response::jsonText(tasks.list(accounts.authenticate(r.bearerToken())));
    });
    router.add("POST", "/todos/sync", [&](const Request& r) {
        auto user = accounts.authenticate(r.bearerToken());
        tasks.sync(user, r.body);
        return Response::json({{"success", true}});
    });
    router.add("POST", "/todos/{id}/toggle", [&](const Request& r) {
        tasks.toggle(accounts.authenticate(r.bearerToken()), r.params.at("id"));
        return Response::json({{"success", true}});
    });
}

} // namespace mireva::service
