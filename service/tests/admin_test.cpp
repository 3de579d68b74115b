// The operator console's API through HTTP against a real server, on SQLite and on PostgreSQL.
#include "TestSupport.h"

#include "admin/OperatorCli.h"
#include "http/Message.h"

#include <sys/wait.h>

#include <cstdio>
#include <set>
#include <sstream>

namespace mireva::service::test {
namespace {

using nlohmann::json;

constexpr const char* OperatorPhone = "13900000001";
constexpr const char* UserPhone = "13800000002";
constexpr const char* BadSignIn = "账号或密码错误，或该账号不是运营人员";
constexpr const char* Refused = "请以运营人员身份登录";
constexpr const char* Disabled = "该账号已被停用，请联系客服";
// Clock values in these tests are milliseconds, so Hour is 3,600,000 and Day is 86,400,000; the
// service's expiresAt and audit "at" values are compared against sums of these.
constexpr std::int64_t Hour = 3600'000;
constexpr std::int64_t Day = 24 * Hour;

// Refusals carry the same text under both "message" and "error", so a check on only one key would
// miss a body that drops the other; the body is printed on any mismatch.
void expectError(const Reply& r, long status, const std::string& message) {
    EXPECT_EQ(r.status, status) << r.body;
    EXPECT_EQ(r.json.value("message", ""), message) << r.body;
    EXPECT_EQ(r.json.value("error", ""), message) << r.body;
}

// The command line as an operator runs it, in this process: exit code and what it printed.
struct CliResult {
    int code;
    std::string out, err;
};
// Calls the operator entry point in this process with captured streams, so tests read its exit
// code and printed text without a child process; {"grant", P} becomes the argv "operator grant P
// --database D".
CliResult operatorCommand(const std::vector<std::string>& args, const std::string& database) {
    std::vector<std::string> all{"operator"};
    all.insert(all.end(), args.begin(), args.end());
    all.push_back("--database");
    all.push_back(database);
    // The char pointers point into the strings of all, which is neither changed nor destroyed
    // before runOperatorCommand returns.
    std::vector<const char*> argv;
    for (const auto& a : all) argv.push_back(a.c_str());
    std::ostringstream out, err;
    const int code = runOperatorCommand(static_cast<int>(argv.size()), argv.data(), out, err);
    return {code, out.str(), err.str()};
}

// Each test gets a fresh service on the backend named by GetParam, with one plain user and one
// operator already signed in.
class Admin : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        // A skipped backend leaves service null, so nothing below may run.
        if (IsSkipped()) return;
        service = std::make_unique<TestService>(GetParam());
        userToken = service->registerUser(UserPhone);
        // The account id comes from the user's own profile and is what the admin routes take in
        // their paths.
        userId = service->get("/api/auth/profile", userToken).json["id"].get<std::int64_t>();
        // The operator signs up as an ordinary account first; the role can only be granted to an
        // existing phone, and sign-in is refused until it is.
        service->registerUser(OperatorPhone, "op3rator");
        grant(OperatorPhone);
        operatorToken = signIn(OperatorPhone, "op3rator");
    }

    void grant(const std::string& phone) {
        // The grant goes through the command line against the same database string the service was
        // configured with, so the service sees the role on its next request.
        auto r = operatorCommand({"grant", phone}, service->app().config().database);
        ASSERT_EQ(r.code, 0) << r.err;
    }
    std::string signIn(const std::string& phone, const std::string& password) {
        auto r = service->post("/api/admin/session", {{"phone", phone}, {"password", password}});
        EXPECT_EQ(r.status, 200) << r.body;
        // An empty token comes back when sign-in fails, which later calls then see as a refused
        // caller.
        return r.json.value("token", "");
    }
    Reply patch(std::int64_t id, const json& body, const std::string& token) {
        return call(service->port(), "PATCH", "/api/admin/users/" + std::to_string(id), body, token);
    }
    // The record carries "user" (the account with its sessions and counts) and "audit" (its edit
    // rows, newest first).
    Reply record(std::int64_t id) { return service->get("/api/admin/users/" + std::to_string(id), operatorToken); }
    // Stores an account directly, for lists larger than sign-ups through the API would allow.
    void insertUsers(int count, std::int64_t firstCreated) {
        // All rows go in one write transaction.
        service->app().database().write([&](db::Transaction& tx) {
            for (int i = 0; i < count; ++i) {
                auto digits = std::to_string(i);
                // The index is zero-padded to four digits, so i = 7 gives "13700000007"; indexes
                // up to 9999 keep every phone at 11 digits.
                const auto phone = "1370000" + std::string(4 - digits.size(), '0') + digits;
                // Ids start at 100000, well above the ids the service gives. Later indexes are
                // created later (firstCreated + i·1000 ms). Odd indexes get an activity time that
                // falls as i grows: with count 120, Member1 is at +119,000 ms and Member3 at
                // +117,000 ms. Even indexes stay never active (null).
                tx.execute("INSERT INTO users (id, phone, nickname, sms_quota, created_at, last_active_at) "
                           "VALUES (?, ?, ?, 10, ?, ?)",
                           {std::int64_t{100'000} + i, phone, "Member" + std::to_string(i), firstCreated + i * 1000,
                            i % 2 ? db::Param(firstCreated + (count - i) * 1000) : db::Param(nullptr)});
            }
        });
    }

    std::unique_ptr<TestService> service;
    std::string userToken, operatorToken;
    std::int64_t userId = 0;
};

// A request to try against every kind of caller; body is empty for requests that send none.
struct Endpoint {
    const char* method;
    std::string path;
    std::optional<json> body;
};

TEST_P(Admin, EveryEndpointAnswersOnlyALiveOperatorSession) {
    auto& s = *service;
    const auto user = std::to_string(userId);
    // The DELETE of the console session is last on purpose: the loop with the operator's token
    // signs the console out only after every other endpoint has answered it.
    const std::vector<Endpoint> endpoints = {
        {"GET", "/api/admin/stats", std::nullopt},
        {"GET", "/api/admin/users?q=&page=1&sort=signup", std::nullopt},
        {"GET", "/api/admin/users/" + user, std::nullopt},
        {"PATCH", "/api/admin/users/" + user, json{{"sms_quota", 12}}},
        {"POST", "/api/admin/users/" + user + "/end-sessions", json::object()},
        {"DELETE", "/api/admin/session", std::nullopt},
    };
    // Tokens that are not a live console session: a second operator is revoked, a third disabled,
    // a fourth left unused past the idle limit.
    const std::string revoked = "13900000003", disabled = "13900000004";
    // These accounts keep the default password "abc123" that the sign-ins below use.
    s.registerUser(revoked);
    s.registerUser(disabled);
    grant(revoked);
    grant(disabled);
    const auto revokedToken = signIn(revoked, "abc123");
    const auto disabledToken = signIn(disabled, "abc123");
    // The role is revoked after the token was issued, so the token exists but must no longer work.
    ASSERT_EQ(operatorCommand({"revoke", revoked}, s.app().config().database).code, 0);
    // The disabled operator's id is found through the console search by its phone; disabling it
    // ends that account's sessions, its console token included.
    const auto disabledId = s.get("/api/admin/users?q=" + disabled, operatorToken).json["users"][0]["id"];
    ASSERT_EQ(patch(disabledId.get<std::int64_t>(), {{"disabled", true}}, operatorToken).status, 200);

    struct Caller {
        const char* name;
        std::string token;
    };
    // Callers run from no token at all to tokens that were once valid; every one must get the same
    // 403 on every endpoint.
    const Caller refusedCallers[] = {{"no token", ""},
                                     {"user token", userToken},
                                     {"made-up token", std::string(64, 'a')},
                                     {"revoked operator", revokedToken},
                                     {"disabled operator", disabledToken}};
    for (const auto& endpoint : endpoints) {
        for (const auto& caller : refusedCallers) {
            SCOPED_TRACE(std::string(endpoint.method) + " " + endpoint.path + " with " + caller.name);
            auto r = call(s.port(), endpoint.method, endpoint.path, endpoint.body, caller.token);
            expectError(r, 403, Refused);
            // Exactly two keys, "message" and "error", so a refusal leaks no data.
            EXPECT_EQ(r.json.size(), 2u) << r.body; // no data besides the refusal
        }
    }
    // Nothing was changed by the refused calls.
    EXPECT_EQ(record(userId).json["user"]["smsQuota"], 10);
    EXPECT_EQ(record(userId).json["audit"].size(), 0u);
    EXPECT_EQ(s.get("/api/auth/profile", userToken).status, 200);

    for (const auto& endpoint : endpoints) {
        SCOPED_TRACE(std::string(endpoint.method) + " " + endpoint.path + " with the operator's token");
        // With the live token each endpoint answers 200, including the PATCH, which sets the quota
        // to 12.
        EXPECT_EQ(call(s.port(), endpoint.method, endpoint.path, endpoint.body, operatorToken).status, 200);
    }
    // The last one signed the console out.
    expectError(s.get("/api/admin/stats", operatorToken), 403, Refused);

    // A console token is no user session, in a header or in the stream's query.
    const auto console = signIn(OperatorPhone, "op3rator");
    // A fresh console token is needed here because the loop above ended the first one.
    EXPECT_EQ(s.get("/api/auth/profile", console).status, 401);
    EXPECT_EQ(s.get("/api/todos", console).status, 401);
    // The event stream takes its token in the query string; console tokens are refused there as
    // well.
    EXPECT_EQ(s.get("/api/stream/events?token=" + console).status, 401);
}

// Each accepted call moves the end to now + 8 h. Uses come at 7 h and 14 h, so the end becomes 22
// h; the next call comes at 22 h + 1 ms and is past it. The whole run lasts far longer than 8
// hours.
TEST_P(Admin, ConsoleSessionsEndAfterEightIdleHours) {
    auto& s = *service;
    s.clock().advance(7 * Hour);
    ASSERT_EQ(s.get("/api/admin/stats", operatorToken).status, 200); // moves the end
    s.clock().advance(7 * Hour);
    ASSERT_EQ(s.get("/api/admin/stats", operatorToken).status, 200);
    s.clock().advance(8 * Hour + 1);
    expectError(s.get("/api/admin/stats", operatorToken), 403, Refused);
    // The user's own session is not held to the console's limit.
    EXPECT_EQ(s.get("/api/auth/profile", userToken).status, 200);
}

TEST_P(Admin, SignInRefusesWrongProofAndMissingRoleAlike) {
    auto& s = *service;
    struct Case {
        const char* name;
        json body;
    };
    // Every case gets the same status and the same text, so a response never tells whether the
    // phone exists, the proof was wrong or the role is missing.
    const Case cases[] = {
        {"wrong password", {{"phone", OperatorPhone}, {"password", "wrong123"}}},
        {"no role", {{"phone", UserPhone}, {"password", "abc123"}}},
        {"unknown phone", {{"phone", "13911112222"}, {"password", "abc123"}}},
        {"wrong code", {{"phone", OperatorPhone}, {"code", "000000"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectError(s.post("/api/admin/session", c.body), 403, BadSignIn);
    }
    // A login code works for an operator, and is refused alike for an account without the role.
    ASSERT_EQ(s.post("/api/auth/send-login-code", {{"phone", UserPhone}}).status, 200);
    // The code sent to the plain user is a valid login code, yet console sign-in with it still
    // gets the shared refusal.
    expectError(s.post("/api/admin/session", {{"phone", UserPhone}, {"code", s.lastCode(UserPhone)}}), 403, BadSignIn);
    ASSERT_EQ(s.post("/api/auth/send-login-code", {{"phone", OperatorPhone}}).status, 200);
    auto byCode = s.post("/api/admin/session", {{"phone", OperatorPhone}, {"code", s.lastCode(OperatorPhone)}});
    ASSERT_EQ(byCode.status, 200) << byCode.body;
    EXPECT_EQ(byCode.json["operator"]["phone"], OperatorPhone);
    // The clock does not move between sign-in and this check, so expiresAt is exactly now plus 8
    // hours.
    EXPECT_EQ(byCode.json["expiresAt"], s.clock().nowMs() + 8 * Hour);
    EXPECT_EQ(s.get("/api/admin/stats", byCode.json["token"].get<std::string>()).status, 200);
}

TEST_P(Admin, SignInSharesTheUserSignInLimits) {
    auto& s = *service;
    // A phone's failures count across both kinds of sign-in: beyond ten, an address that failed
    // gets one try a minute.
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(s.post("/api/auth/login", {{"phone", UserPhone}, {"password", "wrong123"}}).status, 401);
        ASSERT_EQ(s.post("/api/admin/session", {{"phone", UserPhone}, {"password", "abc123"}}).status, 403);
    }
    // The eleventh failure is still answered with the ordinary refusal; the twelfth, within the
    // same minute, is throttled on both routes.
    EXPECT_EQ(s.post("/api/admin/session", {{"phone", UserPhone}, {"password", "abc123"}}).status, 403);
    expectError(s.post("/api/admin/session", {{"phone", UserPhone}, {"password", "abc123"}}), 429,
                "尝试次数过多，请稍后再试");
    expectError(s.post("/api/auth/login", {{"phone", UserPhone}, {"password", "abc123"}}), 429,
                "尝试次数过多，请稍后再试");
    // Another phone from the same address is still heard.
    EXPECT_EQ(s.post("/api/admin/session", {{"phone", OperatorPhone}, {"password", "op3rator"}}).status, 200);
}

TEST_P(Admin, EditsAreWrittenWithTheirAuditRows) {
    auto& s = *service;
    // The nickname is stored trimmed, and both fields change in one request.
    auto r = patch(userId, {{"nickname", "  小明  "}, {"sms_quota", 50}}, operatorToken);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json["user"]["nickname"], "小明");
    EXPECT_EQ(r.json["user"]["smsQuota"], 50);
    EXPECT_EQ(s.get("/api/auth/profile", userToken).json["sms_quota"], 50);
    // The clock moves one second so the second edit's audit row has a later time than the first
    // two.
    s.clock().advance(1000);
    // A value that stays the same writes no row.
    ASSERT_EQ(patch(userId, {{"sms_quota", 0}, {"nickname", "小明"}}, operatorToken).status, 200);

    const auto audit = record(userId).json["audit"];
    // Three rows: the second edit's quota change first, then the two rows of the first edit.
    ASSERT_EQ(audit.size(), 3u) << audit.dump();
    EXPECT_EQ(audit[0]["field"], "sms_quota");
    EXPECT_EQ(audit[0]["old"], "50");
    EXPECT_EQ(audit[0]["new"], "0");
    EXPECT_EQ(audit[0]["at"], s.clock().nowMs());
    EXPECT_EQ(audit[0]["operator"]["phone"], OperatorPhone);
    // The first edit's two rows share one timestamp, so their order is not fixed and they are
    // compared as a set of field and "old->new" strings; old and new values are stored as text.
    std::set<std::pair<std::string, std::string>> first;
    for (int i : {1, 2}) {
        EXPECT_EQ(audit[i]["at"], s.clock().nowMs() - 1000);
        first.insert({audit[i]["field"].get<std::string>(),
                      audit[i]["old"].get<std::string>() + "->" + audit[i]["new"].get<std::string>()});
    }
    EXPECT_EQ(first,
              (std::set<std::pair<std::string, std::string>>{{"nickname", "用户0002->小明"}, {"sms_quota", "10->50"}}));
}

TEST_P(Admin, BadEditsChangeNothing) {
    struct Case {
        const char* name;
        json body;
        long status;
        const char* message;
    };
    const Case cases[] = {
        {"empty nickname", {{"nickname", "   "}}, 400, "昵称不能为空"},
        {"long nickname", {{"nickname", std::string(21 * 3, 'a')}}, 400, "昵称不能超过20个字符"},
        {"nickname number", {{"nickname", 5}}, 400, "请求格式错误"},
        {"negative quota", {{"sms_quota", -1}}, 400, "短信额度必须是0到100000之间的整数"},
        {"quota too big", {{"sms_quota", 100001}}, 400, "短信额度必须是0到100000之间的整数"},
        {"fractional quota", {{"sms_quota", 5.5}}, 400, "短信额度必须是0到100000之间的整数"},
        {"quota text", {{"sms_quota", "5"}}, 400, "短信额度必须是0到100000之间的整数"},
        {"disabled text", {{"disabled", "true"}}, 400, "请求格式错误"},
        // The good field of a request with a bad one is not written either.
        {"good and bad", {{"sms_quota", 20}, {"disabled", 1}}, 400, "请求格式错误"},
        {"not an object", json::array(), 400, "请求格式错误"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectError(patch(userId, c.body, operatorToken), c.status, c.message);
    }
    expectError(patch(999999, {{"sms_quota", 1}}, operatorToken), 404, "该用户不存在");
    // A non-numeric id is answered as a missing account, not as a malformed request.
    expectError(service->get("/api/admin/users/abc", operatorToken), 404, "该用户不存在");
    // After all the refused edits the account keeps its sign-up state and has no audit rows.
    const auto after = record(userId).json;
    EXPECT_EQ(after["user"]["smsQuota"], 10);
    EXPECT_EQ(after["user"]["disabled"], false);
    EXPECT_EQ(after["audit"].size(), 0u);
    // 100000 is the inclusive upper bound and is accepted.
    EXPECT_EQ(patch(userId, {{"sms_quota", 100000}}, operatorToken).json["user"]["smsQuota"], 100000);
}

TEST_P(Admin, ADisabledAccountIsSignedOutAndRefusedUntilEnabled) {
    auto& s = *service;
    EventStream stream(s.port(), "/api/stream/events?token=" + userToken);
    // The first event proves the stream is open before the account is disabled.
    ASSERT_TRUE(stream.next());
    auto r = patch(userId, {{"disabled", true}}, operatorToken);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json["user"]["disabled"], true);
    EXPECT_EQ(r.json["user"]["sessions"].size(), 0u);
    // Disabling closes the user's open stream as well as ending its sessions.
    EXPECT_TRUE(stream.ended(5000));
    EXPECT_EQ(s.get("/api/auth/profile", userToken).status, 401);

    // With the right proof, a disabled account gets its own 403, whether it signs in by password
    // or by SMS code.
    expectError(s.post("/api/auth/login", {{"phone", UserPhone}, {"password", "abc123"}}), 403, Disabled);
    ASSERT_EQ(s.post("/api/auth/send-login-code", {{"phone", UserPhone}}).status, 200);
    expectError(s.post("/api/auth/login/sms", {{"phone", UserPhone}, {"code", s.lastCode(UserPhone)}}), 403, Disabled);
    // A wrong password is still only a wrong password.
    EXPECT_EQ(s.post("/api/auth/login", {{"phone", UserPhone}, {"password", "wrong123"}}).status, 401);
    // A disabled phone still counts as registered, so it cannot be signed up again.
    expectError(s.post("/api/auth/send-code", {{"phone", UserPhone}}), 409, "该手机号已注册");

    const auto audit = record(userId).json["audit"];
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_EQ(audit[0]["field"], "disabled");
    EXPECT_EQ(audit[0]["old"], "false");
    EXPECT_EQ(audit[0]["new"], "true");
    const auto listed = s.get("/api/admin/users?q=" + std::string(UserPhone), operatorToken).json["users"];
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["disabled"], true);

    // Enabling allows new sign-ins, but the sessions ended by disabling are not brought back.
    ASSERT_EQ(patch(userId, {{"disabled", false}}, operatorToken).status, 200);
    auto again = s.post("/api/auth/login", {{"phone", UserPhone}, {"password", "abc123"}});
    ASSERT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(s.get("/api/auth/profile", again.json["token"].get<std::string>()).status, 200);
    EXPECT_EQ(s.get("/api/auth/profile", userToken).status, 401); // ended sessions stay ended
}

TEST_P(Admin, ADisabledWechatAccountCannotSignIn) {
    auto& s = *service;
    // Runs the whole third-party sign-in through the service's development confirm route: open a
    // session, confirm it (which answers with a redirect), follow the redirect's location, then
    // poll for the result.
    auto wechatSignIn = [&] {
        const auto sessionId = s.get("/api/auth/login/wechat/url").json["sessionId"].get<std::string>();
        const auto callback = s.get("/api/auth/wechat/dev/confirm?state=" + sessionId + "&name=A").header("location");
        EXPECT_EQ(s.get(callback).status, 200);
        return s.get("/api/auth/login/wechat/poll?sessionId=" + sessionId);
    };
    auto first = wechatSignIn();
    ASSERT_EQ(first.json["status"], "success") << first.body;
    const auto id = first.json["user"]["id"].get<std::int64_t>();
    // The account made this way is stored without a phone, and the record shows null.
    EXPECT_TRUE(record(id).json["user"]["phone"].is_null()); // the placeholder is no phone
    ASSERT_EQ(patch(id, {{"disabled", true}}, operatorToken).status, 200);
    // The poll that would finish the sign-in answers with the disabled refusal instead.
    expectError(wechatSignIn(), 403, Disabled);
}

TEST_P(Admin, EndingSessionsSignsTheAccountOutEverywhere) {
    auto& s = *service;
    // A second password sign-in gives the account two sessions, SetUp's and this one.
    const auto second = s.post("/api/auth/login", {{"phone", UserPhone}, {"password", "abc123"}}).json["token"];
    EventStream stream(s.port(), "/api/stream/events?token=" + userToken);
    ASSERT_TRUE(stream.next());
    EXPECT_EQ(record(userId).json["user"]["sessions"].size(), 2u);

    auto r = s.post("/api/admin/users/" + std::to_string(userId) + "/end-sessions", json::object(), operatorToken);
    ASSERT_EQ(r.status, 200) << r.body;
    // The answer counts the sessions that were ended.
    EXPECT_EQ(r.json, (json{{"ended", 2}}));
    EXPECT_TRUE(stream.ended(5000));
    EXPECT_EQ(s.get("/api/auth/profile", userToken).status, 401);
    EXPECT_EQ(s.get("/api/auth/profile", second.get<std::string>()).status, 401);
    const auto after = record(userId).json;
    EXPECT_EQ(after["user"]["sessions"].size(), 0u);
    ASSERT_EQ(after["audit"].size(), 1u);
    // Ending sessions is audited as a "sessions" row going from the count before to 0.
    EXPECT_EQ(after["audit"][0]["field"], "sessions");
    EXPECT_EQ(after["audit"][0]["old"], "2");
    EXPECT_EQ(after["audit"][0]["new"], "0");
    // The account itself may sign in again.
    EXPECT_EQ(s.post("/api/auth/login", {{"phone", UserPhone}, {"password", "abc123"}}).status, 200);
    expectError(s.post("/api/admin/users/999999/end-sessions", json::object(), operatorToken), 404, "该用户不存在");
}

TEST_P(Admin, UserListPagesSearchesAndSortsOnTheServer) {
    auto& s = *service;
    const auto base = s.clock().nowMs() - 10 * Day;
    // With the two SetUp accounts this makes 122, and those two are newer than every inserted one,
    // which are ten days old.
    insertUsers(120, base); // 122 accounts with the two of SetUp, which are the newest
    auto list = [&](const std::string& query) {
        auto r = s.get("/api/admin/users?" + query, operatorToken);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json;
    };
    // With no query the list is page 1 of 50, newest sign-up first: the operator (signed up last),
    // then the user, then Member119.
    auto first = list("");
    EXPECT_EQ(first["total"], 122);
    EXPECT_EQ(first["page"], 1);
    EXPECT_EQ(first["pageSize"], 50);
    ASSERT_EQ(first["users"].size(), 50u);
    EXPECT_EQ(first["users"][0]["phone"], OperatorPhone);
    EXPECT_EQ(first["users"][2]["nickname"], "Member119");
    // 122 = 50 + 50 + 22, so page 3 has 22 entries and its last under sign-up order is the oldest
    // account.
    EXPECT_EQ(list("page=3")["users"].size(), 22u);
    EXPECT_EQ(list("page=3&sort=signup")["users"][21]["nickname"], "Member0");
    // A page past the end is empty, not an error.
    EXPECT_EQ(list("page=4")["users"].size(), 0u);

    // Most recent activity first (odd members were active, older members more recently), never active last.
    auto active = list("sort=activity&q=member");
    // "member" matches the 120 inserted nicknames regardless of case; Member1 has the latest
    // activity time, then Member3.
    EXPECT_EQ(active["total"], 120);
    EXPECT_EQ(active["users"][0]["nickname"], "Member1");
    EXPECT_EQ(active["users"][1]["nickname"], "Member3");
    auto last = list("sort=activity&q=member&page=3")["users"];
    // 120 = 50 + 50 + 20; the 60 never-active even members sort last, so the final entry has no
    // activity time.
    ASSERT_EQ(last.size(), 20u);
    EXPECT_TRUE(last[19]["lastActiveAt"].is_null());

    struct Search {
        std::string q;
        int total;
    };
    const Search searches[] = {
        {"13700000", 120},   // phone prefix
        {"0117", 1},         // a part of a phone
        {"member11", 11},    // nickname in another case: 11, 110–119
        {"MEMBER7", 1 + 10}, // 7, 70–79
        {"%", 0},            // taken literally
        {"_", 0},            //
        {"用户0002", 1},     // a Chinese nickname
        {"nobody", 0},       //
        {"100005", 1},       // an id (no phone or nickname holds it)
    };
    for (const auto& c : searches) {
        SCOPED_TRACE(c.q);
        // Queries are percent-encoded so that "%" and the Chinese text reach the server unchanged.
        EXPECT_EQ(list("q=" + percentEncode(c.q))["total"], c.total);
    }
    EXPECT_EQ(list("q=" + percentEncode(UserPhone))["users"][0]["id"], userId);
    // A page below 1, a page that is not a number and an unknown sort key are all rejected.
    for (const char* bad : {"page=0", "page=x", "page=-1", "sort=name"}) {
        SCOPED_TRACE(bad);
        expectError(s.get(std::string("/api/admin/users?") + bad, operatorToken), 400, "请求格式错误");
    }
}

TEST_P(Admin, StatsCountByLocalDay) {
    auto& s = *service;
    // The clock stands at 00:00 UTC, 08:00 in Shanghai: an account made at 23:30 UTC the day
    // before counts for today there.
    const auto now = s.clock().nowMs();
    // The account half an hour old falls on the same local day as the SetUp accounts.
    insertUsers(1, now - 30 * 60'000);
    s.app().database().write([&](db::Transaction& tx) {
        // An account three days old, and one 40 days old that lies outside the 30-day figures.
        tx.execute("INSERT INTO users (phone, nickname, sms_quota, created_at) VALUES ('13600000001', 'x', 10, ?)",
                   {now - 3 * Day});
        tx.execute("INSERT INTO users (phone, nickname, sms_quota, created_at) VALUES ('13600000002', 'y', 10, ?)",
                   {now - 40 * Day});
    });
    // Tasks and notes of the user, and a live stream.
    const json task = {{"id", "t1"}, {"text", "a"}, {"completed", false}};
    ASSERT_EQ(s.post("/api/todos/sync", json::array({task}), userToken).status, 200);
    EventStream stream(s.port(), "/api/stream/events?token=" + userToken);
    ASSERT_TRUE(stream.next());
    // A quota used up, and a message the SMS back end refused, from a second instance.
    ASSERT_EQ(patch(userId, {{"sms_quota", 0}}, operatorToken).status, 200);
    // A second instance on the same data sends SMS through a webhook that cannot be reached, so
    // its login code fails with 502 and is counted as a failed message.
    Config failing;
    failing.sms.backend = "webhook";
    failing.sms.webhookUrl = "http://127.0.0.1:9/refused";
    TestService other(s, failing);
    EXPECT_EQ(other.post("/api/auth/send-login-code", {{"phone", UserPhone}}).status, 502);

    auto r = s.get("/api/admin/stats", operatorToken);
    ASSERT_EQ(r.status, 200) << r.body;
    const auto& stats = r.json;
    // Five accounts: the two of SetUp, Member0, and the two inserted above.
    EXPECT_EQ(stats["accounts"], 5);
    // The daily figures hold 30 days, oldest first, with today at index 29; today counts 3 (the
    // SetUp pair and Member0) and index 26, three days back, counts 1.
    ASSERT_EQ(stats["newAccounts"].size(), 30u);
    EXPECT_EQ(stats["newAccounts"][29], (json{{"day", "2026-01-01"}, {"count", 3}}));
    EXPECT_EQ(stats["newAccounts"][26], (json{{"day", "2025-12-29"}, {"count", 1}}));
    EXPECT_EQ(stats["newAccounts"][0]["day"], "2025-12-03");
    int sum = 0;
    for (const auto& d : stats["newAccounts"]) sum += d["count"].get<int>();
    EXPECT_EQ(sum, 4); // the account of 40 days ago is older than the figures
    // Only the two SetUp accounts have an activity time; Member0 is never active and the two rows
    // inserted last set none.
    EXPECT_EQ(stats["activeDay"], 2);
    EXPECT_EQ(stats["activeWeek"], 2);
    EXPECT_EQ(stats["tasks"], 1);
    EXPECT_EQ(stats["notes"], 0);
    EXPECT_EQ(stats["liveStreams"], 1);
    // The user whose quota was set to 0 is the one account with its quota used up.
    EXPECT_EQ(stats["quotaExhausted"], 1);
    ASSERT_EQ(stats["sms"].size(), 30u);
    // Two registration codes were sent in SetUp; one login code failed.
    EXPECT_EQ(stats["sms"][29], (json{{"day", "2026-01-01"}, {"sent", 2}, {"failed", 1}}));
    EXPECT_EQ(stats["sms"][0], (json{{"day", "2025-12-03"}, {"sent", 0}, {"failed", 0}}));

    // Activity: the user is seen again after two days, the operator only in the console, which
    // is no use of the service.
    s.clock().advance(2 * Day);
    ASSERT_EQ(s.get("/api/auth/profile", userToken).status, 200);
    const auto later = s.get("/api/admin/stats", signIn(OperatorPhone, "op3rator")).json;
    EXPECT_EQ(later["activeDay"], 1);
    EXPECT_EQ(later["activeWeek"], 2);
    EXPECT_EQ(later["newAccounts"][29]["day"], "2026-01-03");
    EXPECT_EQ(later["newAccounts"][27]["count"], 3);
}

TEST_P(Admin, RecordShowsCountsCollaboratorsAndSessions) {
    auto& s = *service;
    // The user's bind code lets the new account bind to the user, which makes it the user's one
    // collaborator.
    const auto code = s.post("/api/team/code", json::object(), userToken);
    ASSERT_EQ(code.status, 200) << code.body;
    const auto friendToken = s.registerUser("13700001111");
    auto bound = s.post("/api/team/bind", {{"phone", UserPhone}, {"code", code.json["bindCode"]}}, friendToken);
    ASSERT_EQ(bound.status, 200) << bound.body;
    const json note = {{"id", "n1"}, {"title", "t"}, {"content", "c"}};
    ASSERT_EQ(s.post("/api/notes/sync", json::array({note}), userToken).status, 200);

    const auto r = record(userId);
    ASSERT_EQ(r.status, 200) << r.body;
    const auto& user = r.json["user"];
    EXPECT_EQ(user["id"], userId);
    EXPECT_EQ(user["phone"], UserPhone);
    // No SMS phone is set and no messages have been used.
    EXPECT_TRUE(user["smsPhone"].is_null());
    EXPECT_EQ(user["smsUsed"], 0);
    EXPECT_EQ(user["tasks"], 0);
    EXPECT_EQ(user["notes"], 1);
    ASSERT_EQ(user["collaborators"].size(), 1u);
    EXPECT_EQ(user["collaborators"][0]["phone"], "13700001111");
    ASSERT_EQ(user["sessions"].size(), 1u);
    // The clock has not moved since SetUp, so the only session was opened at the same moment the
    // account was created, and its last activity is now.
    EXPECT_EQ(user["sessions"][0]["createdAt"], user["createdAt"]);
    EXPECT_EQ(user["lastActiveAt"], s.clock().nowMs());
}

// Runs every Admin test once for each backend, SQLite and PostgreSQL.
MIREVA_BACKENDS(Admin);

// The role is given and taken only here, on the database the service uses.
TEST(OperatorCommand, GrantsListsAndRevokesOnADatabaseFile) {
    TestService s("sqlite");
    const auto database = s.app().config().database;
    // The command is given the service's own SQLite database string, which must start with
    // "sqlite:".
    ASSERT_EQ(database.rfind("sqlite:", 0), 0u);

    auto none = operatorCommand({"list"}, database);
    EXPECT_EQ(none.code, 0);
    EXPECT_EQ(none.out, "no operators (grant one with: mireva-server operator grant PHONE)\n");
    auto unknown = operatorCommand({"grant", OperatorPhone}, database);
    EXPECT_EQ(unknown.code, 1);
    EXPECT_EQ(unknown.err, std::string("no account has the phone ") + OperatorPhone + ": sign up with it first\n");
    // A malformed phone exits with 2, unlike an unknown account (1); an unknown command also
    // fails.
    EXPECT_EQ(operatorCommand({"grant", "12345"}, database).code, 2);
    EXPECT_NE(operatorCommand({"promote", OperatorPhone}, database).code, 0);

    s.registerUser(OperatorPhone);
    auto granted = operatorCommand({"grant", OperatorPhone}, database);
    EXPECT_EQ(granted.code, 0) << granted.err;
    // The account is the first in this database, hence id 1; granting it again reports the role
    // already held and still succeeds.
    EXPECT_EQ(granted.out, std::string("granted the operator role to ") + OperatorPhone + " (id 1, 用户0001)\n");
    EXPECT_EQ(operatorCommand({"grant", OperatorPhone}, database).out,
              std::string(OperatorPhone) + " (id 1, 用户0001) is already an operator\n");
    auto listed = operatorCommand({"list"}, database);
    EXPECT_EQ(listed.code, 0);
    // A list line starts with the phone, then id, nickname and the grant time, separated by tabs.
    EXPECT_EQ(listed.out.rfind(std::string(OperatorPhone) + "\tid 1\t用户0001\tgranted ", 0), 0u) << listed.out;

    auto signIn = s.post("/api/admin/session", {{"phone", OperatorPhone}, {"password", "abc123"}});
    ASSERT_EQ(signIn.status, 200) << signIn.body;
    const auto token = signIn.json["token"].get<std::string>();
    ASSERT_EQ(s.get("/api/admin/stats", token).status, 200);

    auto revoked = operatorCommand({"revoke", OperatorPhone}, database);
    EXPECT_EQ(revoked.code, 0) << revoked.err;
    // Revoking also ends the operator's open console sessions and reports how many: here the
    // single one made above.
    EXPECT_EQ(revoked.out, std::string("revoked the operator role of ") + OperatorPhone +
                               " (id 1, 用户0001); console sessions ended: 1\n");
    EXPECT_EQ(s.get("/api/admin/stats", token).status, 403);
    // Without the role, the correct password no longer opens a console session.
    EXPECT_EQ(s.post("/api/admin/session", {{"phone", OperatorPhone}, {"password", "abc123"}}).status, 403);
    auto again = operatorCommand({"revoke", OperatorPhone}, database);
    // Revoking a phone that is not an operator exits with 1.
    EXPECT_EQ(again.code, 1);
    EXPECT_EQ(again.err, std::string(OperatorPhone) + " is not an operator\n");
    EXPECT_EQ(operatorCommand({"list"}, database).out.rfind("no operators", 0), 0u);
}

// The program dispatches the command before its own flags (which require --sms and --wechat).
TEST(OperatorCommand, RunsInTheProgramItself) {
    TempDir dir;
    const auto database = "sqlite:" + (dir.path() / "mireva.sqlite").string();
    // Runs the built server binary through the shell with stderr merged into stdout, and returns
    // the exit status from pclose with everything it printed.
    auto run = [&](const std::string& args) {
        const auto command =
            std::string(MIREVA_SERVER_BINARY) + " operator " + args + " --database '" + database + "' 2>&1";
        std::string output;
        FILE* pipe = ::popen(command.c_str(), "r");
        EXPECT_NE(pipe, nullptr);
        char buffer[512];
        while (pipe && std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
        const int status = pipe ? ::pclose(pipe) : -1;
        return std::pair{WEXITSTATUS(status), output};
    };
    // None of the server's own required flags are given, so these answers show the operator
    // command is handled before they are checked.
    EXPECT_EQ(run("list"), (std::pair{0, std::string("no operators (grant one with: mireva-server operator grant "
                                                     "PHONE)\n")}));
    EXPECT_EQ(run("grant 13900000001"),
              (std::pair{1, std::string("no account has the phone 13900000001: sign up with it first\n")}));
    EXPECT_EQ(run("revoke 13900000001"), (std::pair{1, std::string("13900000001 is not an operator\n")}));
    // Even commands that fail leave the database file created at the given path.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "mireva.sqlite"));
}

} // namespace
} // namespace mireva::service::test
