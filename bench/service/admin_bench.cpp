// One page of the operator console's account list over 10,000 accounts, through the service's own
// request path (operator check, SQL, JSON), on SQLite in a temporary folder, or on the PostgreSQL
// database named by MIREVA_BENCH_POSTGRES_URL (an empty database; the accounts are left in it).
//   service_admin_bench [--benchmark_filter=...]
// The console needs a page in well under 50 ms.
#include "App.h"
#include "core/Clock.h"
#include "core/Crypto.h"
#include "db/Database.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {
using namespace mireva::service;

// Ten thousand accounts are written once by the fixture and shared by every page case below.
constexpr int Accounts = 10'000;

// Built once through fixture(); holds the temporary folder, the app serving requests in-process
// and the operator's bearer token that each page request carries.
struct Fixture {
    std::filesystem::path dir;
    SystemClock clock;
    std::unique_ptr<App> app;
    std::string token;

    // The app must exist before the inserts, since they go through its database; the operator
    // grant needs the accounts; the sign-in needs the grant.
    Fixture() {
        spdlog::set_level(spdlog::level::warn);
        crypto::initialize();
        // Eight characters of a random token keep two runs from sharing a folder.
        dir = std::filesystem::temp_directory_path() / ("mireva-admin-bench-" + crypto::randomToken().substr(0, 8));
        std::filesystem::create_directories(dir);
        Config c;
        c.listen = "127.0.0.1:0";
        const char* postgres = std::getenv("MIREVA_BENCH_POSTGRES_URL");
        // The PostgreSQL URL from the environment wins when set; otherwise a SQLite file inside
        // the temporary folder.
        c.database = postgres ? std::string(postgres) : "sqlite:" + (dir / "bench.sqlite").string();
        c.sms.backend = "dev";
        c.sms.outbox = (dir / "outbox.jsonl").string();
        c.wechat.mode = "dev";
        app = std::make_unique<App>(c, clock, crypto::PasswordCost::minimal());
        const auto now = clock.nowMs();
        // One hash serves all accounts, so the setup pays for hashing once rather than 10,000
        // times.
        const auto hash = crypto::hashPassword("bench123", crypto::PasswordCost::minimal());
        app->database().write([&](db::Transaction& tx) {
            for (int i = 0; i < Accounts; ++i) {
                // Phones are "138" plus the index padded to eight digits (i = 12 gives
                // 13800000012, i = 0 gives 13800000000); sign-ups step back 3,153,600 ms each, so
                // 10,000 of them span 31,536,000,000 ms, one year; when i % 3 is 0, last_active_at
                // is NULL.
                const auto digits = std::to_string(i);
                // Sign-ups over a year; two in three accounts were active at some time.
                tx.execute("INSERT INTO users (phone, password_hash, nickname, sms_quota, created_at, last_active_at) "
                           "VALUES (?, ?, ?, 10, ?, ?)",
                           {"138" + std::string(8 - digits.size(), '0') + digits, hash, "用户" + digits,
                            now - std::int64_t{i} * 3'153'600,
                            i % 3 ? db::Param(now - std::int64_t{i} * 7'919 % 2'592'000'000) : db::Param(nullptr)});
            }
            // Makes the account of index 0 the operator; the sign-in below uses its phone and the
            // shared password.
            tx.execute("INSERT INTO operators (user_id, granted_at) SELECT id, ? FROM users WHERE phone = ?",
                       {now, std::string("13800000000")});
        });
        // Signs in through the same request path the benchmarks use; at("token") throws if the
        // answer carries none.
        Request signIn;
        signIn.method = "POST";
        signIn.path = "/api/admin/session";
        signIn.body = R"({"phone":"13800000000","password":"bench123"})";
        signIn.clientAddress = "127.0.0.1";
        token = nlohmann::json::parse(app->handle(signIn).body).at("token").get<std::string>();
    }
    // The app is destroyed first because its database and outbox live in the folder removed next.
    ~Fixture() {
        app.reset();
        std::filesystem::remove_all(dir);
    }
};

// A function-local static: built on the first case that runs, shared by all later ones, destroyed
// at program exit.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// Each iteration builds a fresh request, so query parsing and the operator check are timed along
// with the SQL and the JSON; any answer but 200 marks the case failed, with the body as the
// message.
void page(benchmark::State& state, const std::string& query) {
    auto& f = fixture();
    for (auto _ : state) {
        Request r;
        r.method = "GET";
        r.path = "/api/admin/users";
        r.query = parseQuery(query);
        r.headers["authorization"] = "Bearer " + f.token;
        r.clientAddress = "127.0.0.1";
        auto answer = f.app->handle(r);
        if (answer.status != 200) state.SkipWithError(answer.body.c_str());
        benchmark::DoNotOptimize(answer.body);
    }
}

} // namespace

BENCHMARK_CAPTURE(page, first_by_signup, std::string("page=1&sort=signup"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(page, last_by_signup, std::string("page=200&sort=signup"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(page, first_by_activity, std::string("page=1&sort=activity"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(page, middle_by_activity, std::string("page=100&sort=activity"))->Unit(benchmark::kMillisecond);
// A search by part of the phone number.
BENCHMARK_CAPTURE(page, search_phone_part, std::string("q=0012"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(page, search_nickname_second_page, std::string("q=%E7%94%A8%E6%88%B7&page=2"))
    ->Unit(benchmark::kMillisecond);
// A search that matches no account.
BENCHMARK_CAPTURE(page, search_no_match, std::string("q=nobody"))->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
