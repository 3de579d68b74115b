#pragma once

#include <cstddef>
#include <cstdint>

namespace mireva::service {

class Router;
class Accounts;
class EventHub;

// GET /stream/events?token=…: the user's live event stream.
// At most streamsPerUser open streams per user on this instance (429 beyond).
void addStreamRoutes(Router& router, Accounts& accounts, EventHub& hub, std::int64_t retryMs,
                     std::size_t streamsPerUser);

} // namespace mireva::service
