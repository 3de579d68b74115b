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
        const auto session = accounts.session(token.empty() ? r.bearerToken() : std::optional(token));
        // Two windows per device need two; a bound keeps one account from holding the server's sockets.
        auto slot = hub.reserve(session.user, session.key, streamsPerUser);
        if (!slot) throw ApiError(Fault::TooMany, "实时连接过多，请关闭其他窗口后重试");
        Response out;
        out.contentType = "text/event-stream";
        out.body = "retry: " + std::to_string(retryMs) + "\n" + sseFrame("", {{"type", "CONNECTED"}});
        // The server keeps the answer, and with it the slot, until the stream ends.
        out.attachStream = [&hub, slot](std::shared_ptr<StreamSink> sink) {
            hub.attach(*slot, sink);
        };
        return out;
    });
}

} // namespace mireva::service
