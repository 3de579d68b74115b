#include "events/StreamRoutes.h"

#include "accounts/Accounts.h"
#include "events/EventHub.h"
#include "http/Router.h"

namespace mireva::service {

void addStreamRoutes(Router& router, Accounts& accounts, EventHub& hub, std::int64_t retryMs,
                     std::size_t streamsPerUser) {
    router.add("GET", "/stream/events", [&accounts, &hub, retryMs, streamsPerUser](const Request& r) {
        // EventSource cannot send headers, so the token comes in the query; a header works too.
        auto token = r.queryValue("token");
        const auto user = accounts.authenticate(token.empty() ? r.bearerToken() : std::optional(token));
        // Two windows per device need two; a bound keeps one account from holding the server's sockets.
        if (hub.streamsOf(user) >= streamsPerUser) throw ApiError(Fault::TooMany, "实时连接过多，请关闭其他窗口后重试");
        Response out;
        out.contentType = "text/event-stream";
        out.body = "retry: " + std::to_string(retryMs) + "\n" + sseFrame("", {{"type", "CONNECTED"}});
        out.attachStream = [&hub, user](std::shared_ptr<StreamSink> sink) {
            hub.subscribe(user, sink);
        };
        return out;
    });
}

} // namespace mireva::service
