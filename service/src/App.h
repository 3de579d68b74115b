#pragma once

#include "Config.h"
#include "http/Message.h"

#include <cstdint>
#include <memory>

namespace mireva::service {

class Clock;
class EventHub;
class Reminders;
namespace db {
class Database;
}

// The whole service assembled from its configuration: storage, SMS, accounts, WeChat, the
// router and the HTTP server. Feature modules add their routes in the constructor.
class App {
public:
    App(Config config, const Clock& clock, crypto::PasswordCost passwordCost = crypto::PasswordCost::interactive());
    ~App();

    // Binds, then serves in the background; returns the port.
    std::uint16_t start();
    void stop();
    void wait();

    // One request through "/healthz", the operator console or the "/api" router, without the network;
    // counted in the figures of GET /metrics.
    Response handle(Request& request);
    // The port of the figures' listener (0 when --metrics is off).
    std::uint16_t metricsPort() const;

    Accounts& accounts();
    db::Database& database();
    EventHub& events();
    Reminders& reminders();
    const Config& config() const;

private:
    Response route(Request& request);

    struct Parts;
    std::unique_ptr<Parts> parts_;
};

} // namespace mireva::service
