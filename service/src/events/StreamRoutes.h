#pragma once

#include <cstdint>

namespace mireva::service {

class Router;
class Accounts;
class EventHub;

// GET /stream/events?token=…: the user's live event stream.
void addStreamRoutes(Router& router, Accounts& accounts, EventHub& hub, std::int64_t retryMs);

} // namespace mireva::service
