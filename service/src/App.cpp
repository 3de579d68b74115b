/*
 * Assembles and runs the service. The constructor validates the configuration and binds the main
 * listener, plus a second listener for GET /metrics when metrics are on. It then opens and
 * migrates the database and builds the modules in dependency order, each adding its routes to one
 * shared Router. Each request of the main listener goes through handle(), which times route() and
 * counts the answer under a label from a small fixed set; route() picks the health check, release
 * files, console or /api router by path. The destructor stops and waits for both listeners before
 * the parts they call into go away.
 */
#include "App.h"

#include "admin/Admin.h"
#include "admin/Operators.h"
#include "admin/console/Console.h"
#include "core/Clock.h"
#include "data/Tasks.h"
#include "db/Database.h"
#include "events/EventHub.h"
#include "events/StreamRoutes.h"
#include "http/Router.h"
#include "http/Server.h"
#include "metrics/Metrics.h"
#include "notes/Notes.h"
#include "team/Team.h"
#include "updates/Releases.h"

#include <spdlog/spdlog.h>

#include <chrono>

namespace mireva::service {

// Members are destroyed in reverse order of declaration. The servers, whose handlers reach this
// App and its metrics, go first, and each module goes before the database, sender and hub it holds
// by reference.
struct App::Parts {
    Config config;
    const Clock& clock;
    std::unique_ptr<db::Database> database;
    std::unique_ptr<SmsSender> sms;
    std::unique_ptr<Accounts> accounts;
    std::unique_ptr<WechatProvider> wechatProvider;
    std::unique_ptr<WechatLogin> wechat;
    std::unique_ptr<EventHub> events;
    std::unique_ptr<Tasks> tasks;
    std::unique_ptr<Notes> notes;
    std::unique_ptr<Team> team;
    std::unique_ptr<Reminders> reminders;
    std::unique_ptr<Operators> operators;
    std::unique_ptr<Admin> admin;
    Router router;
    Metrics metrics;
    std::unique_ptr<Server> server;
    std::unique_ptr<Server> metricsServer;
    std::uint16_t metricsPort = 0;

    Parts(Config c, const Clock& k)
        : config(std::move(c))
        , clock(k) {}
};

// Order matters: validate() fills host and port, binding settles the public URL, and each module
// is built after what it takes by reference. If any step throws, the parts built so far are
// destroyed with parts_.
App::App(Config config, const Clock& clock, crypto::PasswordCost passwordCost)
    : parts_(std::make_unique<Parts>(std::move(config), clock)) {
    auto& p = *parts_;
    validate(p.config);
    ServerOptions options;
    options.host = p.config.host;
    options.port = p.config.port;
    options.workers = p.config.workers;
    options.trustedProxies = p.config.trustedProxies;
    options.maxConnections = p.config.maxConnections;
    options.maxConnectionsPerAddress = p.config.maxConnectionsPerAddress;
    options.handleSignals = p.config.handleSignals;
    options.streamKeepAlive = std::chrono::milliseconds(p.config.streamKeepAliveMs);
    options.streamQueueLimit = p.config.streamQueueLimit;
    // Keys carry the /api prefix because the server sees the raw path; route() strips the prefix
    // only later.
    options.bodyLimits = {{"/api/todos/sync", p.config.uploadMaxBytes}, {"/api/notes/sync", p.config.uploadMaxBytes}};
    p.server = std::make_unique<Server>(options, [this](Request& r) { return handle(r); });
    // With port 0 the address is known only once bound; the public URL defaults to it.
    const auto port = p.server->bind();
    if (p.config.port == 0) {
        p.config.listen = p.config.host + ":" + std::to_string(port);
        if (p.config.wechat.publicUrl == "http://" + p.config.host + ":0") {
            p.config.wechat.publicUrl = "http://" + p.config.listen;
        }
    }

    if (p.config.metrics) {
        // A listener of its own, so that the figures stay on loopback (or wherever the operator
        // put them) while the service faces clients.
        ServerOptions figures;
        figures.host = p.config.metricsHost;
        figures.port = p.config.metricsPort;
        figures.workers = 1;
        figures.maxConnections = 16;
        figures.accessLog = false;
        // Only GET or HEAD of /metrics gets an answer; other paths get 404 and other methods 405.
        p.metricsServer = std::make_unique<Server>(figures, [&metrics = p.metrics](Request& r) {
            if (r.path != "/metrics") return Response::error(Fault::NotFound, messages::NotFound);
            if (r.method != "GET" && r.method != "HEAD") {
                return Response::error(Fault::MethodNotAllowed, messages::MethodNotAllowed);
            }
            Response out;
            out.contentType = "text/plain; version=0.0.4; charset=utf-8";
            out.body = metrics.text();
            return out;
        });
        p.metricsPort = p.metricsServer->bind();
    }

    // Opened only after the listeners are bound, so a busy port stops the constructor before the
    // database is opened or migrated.
    p.database = db::open(p.config.database, p.config.workers);
    db::migrate(*p.database);
    const auto timeZone = TimeZone::load(p.config.reminders.timeZone);
    // The configured sender is wrapped by countingSms, then by recordingSms; accounts and
    // reminders both receive the outer layer.
    p.sms = recordingSms(countingSms(makeSmsSender(p.config.sms, clock), p.metrics), *p.database, clock, timeZone);
    p.metrics.setDatabaseErrors([] { return db::errorCount(); });

    AccountSettings accountSettings;
    accountSettings.smsQuota = p.config.smsQuota;
    accountSettings.passwordCost = passwordCost;
    // Example: 4 workers give 1 and 16 give 4; 2 workers give 0, which std::max raises to 1.
    accountSettings.passwordHashes = p.config.passwordHashes != 0
                                         ? p.config.passwordHashes
                                         : static_cast<std::size_t>(std::max(1, p.config.workers / 4));
    p.accounts = std::make_unique<Accounts>(*p.database, clock, *p.sms, accountSettings);
    addAccountRoutes(p.router, *p.accounts);

    if (p.config.wechat.mode == "dev") {
        auto dev = std::make_unique<DevWechat>(p.config.wechat, clock);
        dev->addRoutes(p.router);
        p.wechatProvider = std::move(dev);
    } else {
        p.wechatProvider = makeLiveWechat(p.config.wechat);
    }
    p.wechat = std::make_unique<WechatLogin>(*p.database, clock, *p.accounts, *p.wechatProvider, p.config.wechat);
    addWechatRoutes(p.router, *p.wechat);

    // The hub gets the database address only for PostgreSQL; any other dialect gives it an empty
    // string.
    p.events =
        std::make_unique<EventHub>(p.database->dialect() == db::Dialect::Postgres ? p.config.database : std::string());
    // A session that ends takes its open streams with it, on every instance.
    p.accounts->onSessionsEnded(
        [&events = *p.events](std::int64_t user, const std::string& key) { events.endSessions(user, key); });
    p.events->onSessionsEndedElsewhere(
        [&accounts = *p.accounts](std::int64_t user, const std::string& key) { accounts.forgetSessions(user, key); });
    addStreamRoutes(p.router, *p.accounts, *p.events, p.config.streamRetryMs, p.config.streamsPerUser);
    p.metrics.setOpenStreams([&events = *p.events] { return events.streamCount(); });
    p.tasks = std::make_unique<Tasks>(*p.database, clock, *p.events, p.config.uploadMaxRecords);
    p.notes = std::make_unique<Notes>(*p.database, *p.events, p.config.uploadMaxRecords);
    addTaskRoutes(p.router, *p.accounts, *p.tasks);
    addNoteRoutes(p.router, *p.accounts, *p.notes);
    TeamSettings team;
    // Read after the port-0 step above, so Team receives the URL with the bound port.
    team.publicUrl = p.config.wechat.publicUrl;
    p.team = std::make_unique<Team>(*p.database, clock, *p.events, team);
    addTeamRoutes(p.router, *p.accounts, *p.team);
    p.reminders = std::make_unique<Reminders>(*p.database, clock, *p.sms, *p.events, p.config.reminders);
    addReminderRoutes(p.router, *p.accounts, *p.reminders);
    p.operators = std::make_unique<Operators>(*p.database, clock, *p.accounts);
    p.admin = std::make_unique<Admin>(*p.database, clock, *p.accounts, *p.events, timeZone);
    addAdminRoutes(p.router, *p.operators, *p.admin);
}

// Parts is destroyed after this body, so stopping and waiting here means no handler is still
// running when the modules go away. metricsServer is null when metrics are off.
App::~App() {
    for (auto* server : {parts_->server.get(), parts_->metricsServer.get()}) {
        if (server) {
            server->stop();
            server->wait();
        }
    }
}

// Both ports were already bound in the constructor. The reminder scheduler starts first, and the
// port returned is the main listener's.
std::uint16_t App::start() {
    parts_->reminders->start();
    if (parts_->metricsServer) parts_->metricsServer->start();
    return parts_->server->start();
}

void App::stop() {
    parts_->server->stop();
    if (parts_->metricsServer) parts_->metricsServer->stop();
}
// Blocks on the main listener alone; the figures' listener is stopped only after that returns.
void App::wait() {
    parts_->server->wait();
    // The service stopped (a signal, or stop()): the figures' listener goes with it.
    if (parts_->metricsServer) {
        parts_->metricsServer->stop();
        parts_->metricsServer->wait();
    }
}

std::uint16_t App::metricsPort() const {
    return parts_->metricsPort;
}

// Method and path are copied first because route() strips "/api" from request.path. A path no
// branch claims is counted as "other", as is any unlisted method, so client input cannot add
// labels. An /api path is labelled "/api" plus request.route as the router left it, and durations
// are in seconds.
Response App::handle(Request& request) {
    const auto started = std::chrono::steady_clock::now();
    const std::string method = request.method, path = request.path;
    Response response = route(request);
    // Labels from a fixed set: the route's pattern and the methods the service answers.
    std::string label = "other";
    if (path == "/healthz") {
        label = "/healthz";
    } else if (path.rfind("/updates/", 0) == 0 && !parts_->config.releases.empty()) {
        label = "/updates/{file}";
    } else if (console::owns(path)) {
        label = std::string(console::Prefix);
    } else if (!request.route.empty()) {
        label = "/api" + request.route;
    }
    const bool knownMethod = method == "GET" || method == "POST" || method == "PUT" || method == "DELETE" ||
                             method == "HEAD" || method == "OPTIONS" || method == "PATCH";
    parts_->metrics.countRequest(label, knownMethod ? method : "other", response.status,
                                 std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    return response;
}

// The order is fixed: /healthz, then release files when configured, then the console's paths, then
// /api, where "/api/x" reaches the router as "/x"; anything else gets 404.
Response App::route(Request& request) {
    if (request.path == "/healthz") {
        try {
            // A trivial read proves the database answers; any exception gives 503 with status
            // "unavailable".
            parts_->database->read([](db::Transaction& tx) { tx.query("SELECT 1"); });
            return Response::json({{"status", "ok"}});
        } catch (const std::exception& e) {
            spdlog::error("health check failed: {}", e.what());
            return Response::json({{"status", "unavailable"}}, 503);
        }
    }
    if (!parts_->config.releases.empty() && request.path.rfind("/updates/", 0) == 0) {
        return serveRelease(parts_->config.releases, request);
    }
    if (console::owns(request.path)) return console::answer(request);
    if (request.path.rfind("/api/", 0) == 0) {
        request.path.erase(0, 4);
        return parts_->router.dispatch(request);
    }
    return Response::error(Fault::NotFound, messages::NotFound);
}

// These return references into Parts, valid while the App lives.
Accounts& App::accounts() {
    return *parts_->accounts;
}
db::Database& App::database() {
    return *parts_->database;
}
EventHub& App::events() {
    return *parts_->events;
}
Reminders& App::reminders() {
    return *parts_->reminders;
}
const Config& App::config() const {
    return parts_->config;
}

} // namespace mireva::service
