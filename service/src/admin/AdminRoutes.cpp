/*
 * Registers the operator console's HTTP routes: the sign-in and sign-out routes from
 * addOperatorSessionRoutes, then stats, user search, one user's record, edits and ending a user's
 * sessions. Each handler first turns the bearer token into an operator id through
 * Operators::authenticate, which throws when refused, so no Admin call runs without a live
 * operator session. The two handlers that change data pass that operator id on to Admin. Path and
 * query text is checked here before Admin sees it.
 */
#include "admin/Admin.h"
#include "admin/Operators.h"
#include "http/Router.h"

#include <nlohmann/json.hpp>

namespace mireva::service {
namespace {

// A path's account id; an id that cannot be one is no account.
std::int64_t userIdOf(const Request& r) {
    const auto& text = r.params.at("id");
    // Digits only and at most 18 of them, so stoll cannot overflow an int64 (its maximum has 19
    // digits). Text such as "abc", "-3" or "0x10" answers NotFound, the same as an id with no
    // account.
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) {
        throw ApiError(Fault::NotFound, "该用户不存在");
    }
    return std::stoll(text);
}

std::int64_t pageOf(const Request& r) {
    // A missing page means the first page.
    const auto text = r.queryValue("page");
    if (text.empty()) return 1;
    // At most 7 digits keeps the value at or below 9,999,999. Signs, spaces and letters are bad
    // input here, unlike a bad id, which reads as not found.
    if (text.size() > 7 || text.find_first_not_of("0123456789") != std::string::npos) {
        throw ApiError(Fault::BadInput, messages::BadRequest);
    }
    return std::stoll(text);
}

} // namespace

void addAdminRoutes(Router& router, Operators& operators, Admin& admin) {
    addOperatorSessionRoutes(router, operators);
    // Each handler proves the operator before it reads anything.
    router.add("GET", "/admin/stats", [&](const Request& r) {
        // The operator id is not needed for reads; the call only refuses by throwing.
        operators.authenticate(r.bearerToken());
        return Response::json(admin.stats());
    });
    router.add("GET", "/admin/users", [&](const Request& r) {
        operators.authenticate(r.bearerToken());
        return Response::json(admin.users(r.queryValue("q"), pageOf(r), r.queryValue("sort")));
    });
    router.add("GET", "/admin/users/{id}", [&](const Request& r) {
        operators.authenticate(r.bearerToken());
        return Response::json(admin.record(userIdOf(r)));
    });
    router.add("PATCH", "/admin/users/{id}", [&](const Request& r) {
        const auto operatorId = operators.authenticate(r.bearerToken());
        return Response::json(admin.edit(operatorId, userIdOf(r), r.jsonObject()));
    });
    router.add("POST", "/admin/users/{id}/end-sessions", [&](const Request& r) {
        const auto operatorId = operators.authenticate(r.bearerToken());
        return Response::json(admin.endSessions(operatorId, userIdOf(r)));
    });
}

} // namespace mireva::service
