#include "events/StreamRoutes.h"

#include "accounts/Accounts.h"
#include "events/EventHub.h"
#include "http/Router.h"

namespace mireva::service {

void addStreamRoutes(Router& router, Accounts& accounts, EventHub& hub, std::int64_t retryMs) {
    router.add("GET", "/stream/events", [&accounts, &hub, retryMs](const Request& r) {
        // EventSource cannot send headers, so the token comes in the query; a header works too.
        auto token = r.queryValue("token");
        const auto user = accounts.authenticate(token.empty() ? r.bearerToken() : std::optional(token));
        Response out;
        out.contentType = "text/event-stream";
        out.body = "retry: " + std::to_string(retryMs) + "\n" + sseFrame("", {{"type", "CONNECTED"}});
        out.attachStream = [&hub, user](std::shared_ptr<StreamSink> sink) { hub.subscribe(user, sink); };
        return out;
    });
}

} // namespace mireva::service
