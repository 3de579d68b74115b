// libFuzzer target: raw bytes -> HTTP request parsing -> the handlers' Request -> the account
// and WeChat routes with their JSON handling, on a real SQLite file. Every answer must be a
// well-formed: JSON when it says so, and an error body with the same text twice.
#include <utility>

#include "accounts/Accounts.h"
#include "core/Clock.h"
#include "core/Crypto.h"
#include "db/Database.h"
#include "http/BeastRequest.h"
#include "http/Router.h"
#include "sms/SmsSender.h"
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
    Router router;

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
        w.publicUrl = "http://127.0.0.1:8787";
        provider = std::make_unique<DevWechat>(w, clock);
        provider->addRoutes(router);
        wechat = std::make_unique<WechatLogin>(*database, clock, *accounts, *provider, w);
        addWechatRoutes(router, *wechat);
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
    Response response = h.router.dispatch(request);
    if (response.contentType == "application/json") {
        auto body = nlohmann::json::parse(response.body, nullptr, false);
        if (body.is_discarded()) __builtin_trap();
        if (response.status >= 400 && (!body.contains("message") || body["message"] != body["error"])) {
            __builtin_trap();
        }
    }
    h.clock.advance(1000);
    return 0;
}
