// libFuzzer target: raw bytes -> HTTP request parsing -> the handlers' Request -> the account,
// WeChat, task, note, team, reminder and operator console routes with their JSON handling, on a
// real SQLite file. A request without an Authorization header is sent as a signed-in user who has
// a bound collaborator and an assigned task (to the console's routes: as a signed-in operator),
// so the routes are reached past the token check.
// Every answer must be well-formed: JSON when it says so, and an error body with the same text
// twice.
#include <utility>

#include "accounts/Accounts.h"
#include "admin/Admin.h"
#include "admin/Operators.h"
#include "core/Clock.h"
#include "core/Crypto.h"
#include "data/Tasks.h"
#include "db/Database.h"
#include "events/EventHub.h"
#include "http/BeastRequest.h"
#include "http/Router.h"
#include "notes/Notes.h"
#include "reminders/Reminders.h"
#include "sms/SmsSender.h"
#include "team/Team.h"
#include "wechat/Wechat.h"

#include <boost/asio/buffer.hpp>
#include <spdlog/spdlog.h>

#include <cstdint>
#include <filesystem>
#include <unistd.h>

namespace {
using namespace mireva::service;

struct Harness {
    ManualClock clock;
    std::filesystem::path dir;
    std::unique_ptr<db::Database> database;
    std::unique_ptr<SmsSender> sms;
    std::unique_ptr<Accounts> accounts;
    std::unique_ptr<DevWechat> provider;
    std::unique_ptr<WechatLogin> wechat;
    EventHub events;
    std::unique_ptr<Tasks> tasks;
    std::unique_ptr<Notes> notes;
    std::unique_ptr<Team> team;
    std::unique_ptr<Reminders> reminders;
    std::unique_ptr<Operators> operators;
    std::unique_ptr<Admin> admin;
    Router router;
    std::int64_t me = 0, operatorId = 0;
    std::string token, operatorToken;

    Harness() {
        crypto::initialize();
        spdlog::set_level(spdlog::level::off);
        dir = std::filesystem::temp_directory_path() / ("mireva-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        database = db::openSqlite((dir / "fuzz.sqlite").string(), 1);
        db::migrate(*database);
        sms = makeDevOutbox((dir / "outbox.jsonl").string(), clock);
        AccountSettings settings;
        settings.passwordCost = crypto::PasswordCost::minimal();
        accounts = std::make_unique<Accounts>(*database, clock, *sms, settings);
        addAccountRoutes(router, *accounts);
        WechatSettings w;
        w.mode = "dev";
        w.publicUrl = "http://127.0.0.1:8787";
        provider = std::make_unique<DevWechat>(w, clock);
        provider->addRoutes(router);
        wechat = std::make_unique<WechatLogin>(*database, clock, *accounts, *provider, w);
        addWechatRoutes(router, *wechat);
        tasks = std::make_unique<Tasks>(*database, clock, events);
        addTaskRoutes(router, *accounts, *tasks);
        notes = std::make_unique<Notes>(*database, events);
        addNoteRoutes(router, *accounts, *notes);
        TeamSettings t;
        t.publicUrl = w.publicUrl;
        team = std::make_unique<Team>(*database, clock, events, t);
        addTeamRoutes(router, *accounts, *team);
        ReminderSettings r;
        r.intervalMs = 0;
        reminders = std::make_unique<Reminders>(*database, clock, *sms, events, r);
        addReminderRoutes(router, *accounts, *reminders);
        operators = std::make_unique<Operators>(*database, clock, *accounts);
        admin = std::make_unique<Admin>(*database, clock, *accounts, events, TimeZone::fixed(8 * 3600));
        addAdminRoutes(router, *operators, *admin);

        // User 1 signs in; user 2 is bound to them and assigned them task "t1".
        auto user = [&](const char* phone) {
            return database->write([&](db::Transaction& tx) {
                return tx
                    .one("INSERT INTO users (phone, nickname, sms_quota, created_at) VALUES (?, ?, 10, 0) "
                         "RETURNING id",
                         {std::string(phone), std::string("用户")})
                    ->integer(0);
            });
        };
        me = user("13800000001");
        const auto other = user("13800000002");
        operatorId = user("13800000003");
        database->write([&](db::Transaction& tx) {
            for (auto [a, b] : {std::pair{me, other}, std::pair{other, me}}) {
                tx.execute("INSERT INTO team_links (user_id, member_id, created_at) VALUES (?, ?, 0)", {a, b});
            }
            tx.execute("INSERT INTO operators (user_id, granted_at) VALUES (?, 0)", {operatorId});
        });
        restoreSessions();
        tasks->sync(other,
                    nlohmann::json::array(
                        {{{"id", "t1"}, {"text", "分配"}, {"assignee_id", me}, {"assigner_id", std::to_string(other)}}})
                        .dump());
    }
    // The console can disable accounts and end sessions; the next input starts from live sessions
    // of enabled accounts again, or every later input would stop at the token check.
    void restoreSessions() {
        database->write([&](db::Transaction& tx) {
            tx.execute("UPDATE users SET disabled = 0");
            tx.execute("DELETE FROM sessions");
            tx.execute("DELETE FROM operator_sessions");
            token = accounts->startSession(tx, me)["token"].get<std::string>();
            // What an operator's sign-in stores, without the password it proves.
            operatorToken = crypto::randomToken();
            tx.execute("INSERT INTO operator_sessions (token_hash, operator_id, created_at, expires_at) "
                       "VALUES (?, ?, 0, ?)",
                       {crypto::hashSecret(operatorToken), operatorId, std::int64_t{1} << 60});
        });
    }
    ~Harness() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Harness h;
    namespace http = boost::beast::http;
    http::request_parser<http::string_body> parser;
    parser.eager(true);
    parser.body_limit(1 << 20);
    boost::beast::error_code ec;
    boost::asio::const_buffer buffer(data, size);
    while (!parser.is_done()) {
        auto used = parser.put(buffer, ec);
        buffer += used;
        if (ec == http::error::need_more) {
            ec = {};
            parser.put_eof(ec);
            break;
        }
        if (ec || used == 0) break;
    }
    if (ec || !parser.is_done()) return 0;
    auto req = parser.release();
    // A spread of client addresses keeps the rate limits from hiding the deeper paths.
    Request request = fromBeast(req, "10.0.0." + std::to_string(size % 200), {"10.0.0.1"});
    if (request.path.rfind("/api/", 0) == 0) request.path.erase(0, 4);
    const bool console = request.path.rfind("/admin/", 0) == 0;
    if (!request.headers.count("authorization")) {
        request.headers["authorization"] = "Bearer " + (console ? h.operatorToken : h.token);
    }
    Response response = h.router.dispatch(request);
    if (console) h.restoreSessions();
    if (response.contentType == "application/json") {
        // A kept list is sent from its shared copy; the body field stays empty then.
        const std::string& sent = response.sharedBody ? *response.sharedBody : response.body;
        auto body = nlohmann::json::parse(sent, nullptr, false);
        if (body.is_discarded()) __builtin_trap();
        if (response.status >= 400 && (!body.contains("message") || body["message"] != body["error"])) {
            __builtin_trap();
        }
    }
    h.clock.advance(1000);
    return 0;
}
