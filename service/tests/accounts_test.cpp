// Accounts through HTTP against a real server, on SQLite and on PostgreSQL.
#include "TestSupport.h"

#include <functional>
#include <future>
#include <map>
#include <regex>
#include <thread>

namespace mireva::service::test {
namespace {

using nlohmann::json;

constexpr const char* Phone = "13812345678";
constexpr std::int64_t Minute = 60'000;

// Every refusal carries the same Chinese text in "message" and "error".
void expectError(const Reply& r, long status, const std::string& message) {
    EXPECT_EQ(r.status, status) << r.body;
    EXPECT_EQ(r.json.value("message", ""), message) << r.body;
    EXPECT_EQ(r.json.value("error", ""), message) << r.body;
}

class Accounts : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        if (IsSkipped()) return;
        service = std::make_unique<TestService>(GetParam());
    }
    std::unique_ptr<TestService> service;
};

TEST_P(Accounts, RegistrationSignsInWithAFullProfile) {
    auto& s = *service;
    ASSERT_EQ(s.post("/api/auth/send-code", {{"phone", Phone}}).status, 200);
    auto sent = s.outbox();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["phone"], Phone);
    const std::string code = s.lastCode(Phone);
    EXPECT_TRUE(std::regex_match(code, std::regex("[0-9]{6}")));
    EXPECT_NE(sent[0]["text"].get<std::string>().find(code), std::string::npos);

    // The dialog sends no nickname.
    auto reg = s.post("/api/auth/register", {{"phone", Phone}, {"password", "abc123"}, {"code", code}});
    ASSERT_EQ(reg.status, 200) << reg.body;
    const auto token = reg.json["token"].get<std::string>();
    EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{64}")));
    const auto& user = reg.json["user"];
    EXPECT_TRUE(user["id"].is_number_integer());
    EXPECT_EQ(user["phone"], Phone);
    EXPECT_EQ(user["nickname"], "用户5678");
    EXPECT_TRUE(user["sms_phone"].is_null());
    EXPECT_EQ(user["sms_used"], 0);
    EXPECT_EQ(user["sms_quota"], 10);
    EXPECT_TRUE(user.contains("avatar"));

    auto profile = s.get("/api/auth/profile", token);
    ASSERT_EQ(profile.status, 200);
    EXPECT_EQ(profile.json, user);
}

struct RegisterCase {
    const char* name;
    const char* phone;
    const char* password;
    const char* code; // "valid" takes the code from the outbox
    long status;
    const char* message;
};

TEST_P(Accounts, RegistrationRefusals) {
    const RegisterCase cases[] = {
        {"bad phone", "12345678901", "abc123", "valid", 400, "请输入有效的手机号"},
        {"second digit 2", "12812345678", "abc123", "valid", 400, "请输入有效的手机号"},
        {"ten digits", "1381234567", "abc123", "valid", 400, "请输入有效的手机号"},
        {"letters only", Phone, "abcdef", "valid", 400, "密码必须同时包含数字和英文字母，且长度不少于6位"},
        {"digits only", Phone, "123456", "valid", 400, "密码必须同时包含数字和英文字母，且长度不少于6位"},
        {"too short", Phone, "ab123", "valid", 400, "密码必须同时包含数字和英文字母，且长度不少于6位"},
        {"empty code", Phone, "abc123", "", 400, "请输入验证码"},
        {"wrong code", Phone, "abc123", "wrong", 400, "验证码错误"},
    };
    auto& s = *service;
    ASSERT_EQ(s.post("/api/auth/send-code", {{"phone", Phone}}).status, 200);
    const std::string valid = s.lastCode(Phone);
    const std::string wrong = valid == "000000" ? "111111" : "000000";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string code = std::string(c.code) == "valid" ? valid : std::string(c.code) == "wrong" ? wrong : "";
        expectError(s.post("/api/auth/register", {{"phone", c.phone}, {"password", c.password}, {"code", code}}),
                    c.status, c.message);
    }
    // None of them used up the code or created the account.
    auto reg = s.post("/api/auth/register", {{"phone", Phone}, {"password", "abc123"}, {"code", valid}});
    EXPECT_EQ(reg.status, 200) << reg.body;
}

TEST_P(Accounts, SignUpOnATakenPhoneIsRefusedBeforeHashingAndCounted) {
    auto& s = *service;
    s.registerUser(Phone); // one registration from this address
    expectError(s.post("/api/auth/send-code", {{"phone", Phone}}), 409, "该手机号已注册");
    auto signUp = [&](const std::string& phone, const std::string& code) {
        return s.post("/api/auth/register", {{"phone", phone}, {"password", "abc123"}, {"code", code}});
    };

    // Every password hash turn is taken (the test service hashes one at a time, one more waits).
    auto& hashes = s.app().accounts().passwordHashes();
    std::optional<ConcurrencyLimit::Slot> turn = hashes.acquire();
    ASSERT_TRUE(turn);
    std::thread waiter([&] { hashes.acquire(); });
    for (int i = 0; i < 1'000'000 && hashes.waiting() == 0; ++i) std::this_thread::yield();
    ASSERT_EQ(hashes.waiting(), 1u);
    // A taken phone is answered without a hash; a new account needs one and is told to come back.
    expectError(signUp(Phone, "123456"), 409, "该手机号已注册");
    const std::string other = "13900000001";
    ASSERT_EQ(s.post("/api/auth/send-code", {{"phone", other}}).status, 200);
    expectError(signUp(other, s.lastCode(other)), 429, "服务器繁忙，请稍后再试");
    turn.reset();
    waiter.join();
    // Being busy used up nothing: the same code registers now.
    EXPECT_EQ(signUp(other, s.lastCode(other)).status, 200);

    // Tries on a taken phone count in the address's registration window (3 of 10 used).
    for (int i = 0; i < 7; ++i) expectError(signUp(Phone, "123456"), 409, "该手机号已注册");
    expectError(signUp(Phone, "123456"), 429, "操作过于频繁，请等待15分钟后再试");
    s.clock().advance(15 * Minute);
    expectError(signUp(Phone, "123456"), 409, "该手机号已注册");
}

TEST_P(Accounts, RegistrationsAreLimitedPerAddress) {
    auto& s = *service;
    for (int i = 0; i < 10; ++i) s.registerUser("1390000000" + std::to_string(i));
    const std::string phone = "13700000000";
    ASSERT_EQ(s.post("/api/auth/send-code", {{"phone", phone}}).status, 200);
    expectError(s.post("/api/auth/register", {{"phone", phone}, {"password", "abc123"}, {"code", s.lastCode(phone)}}),
                429, "操作过于频繁，请等待15分钟后再试");
}

TEST_P(Accounts, NewAccountsGetTheConfiguredQuota) {
    Config c;
    c.smsQuota = 25;
    TestService s(GetParam(), c);
    const auto token = s.registerUser(Phone);
    EXPECT_EQ(s.get("/api/auth/profile", token).json["sms_quota"], 25);
}

TEST_P(Accounts, PasswordSignIn) {
    auto& s = *service;
    s.registerUser(Phone, "abc123");
    auto ok = s.post("/api/auth/login", {{"phone", Phone}, {"password", "abc123"}});
    ASSERT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(ok.json["user"]["phone"], Phone);
    EXPECT_EQ(s.get("/api/auth/profile", ok.json["token"]).status, 200);

    expectError(s.post("/api/auth/login", {{"phone", Phone}, {"password", "abc124"}}), 401, "手机号或密码错误");
    expectError(s.post("/api/auth/login", {{"phone", "13900000000"}, {"password", "abc123"}}), 401, "手机号或密码错误");
    expectError(s.post("/api/auth/login", {{"phone", "1390000"}, {"password", "abc123"}}), 400, "请输入有效的手机号");
    expectError(call(s.port(), "POST", "/api/auth/login", std::nullopt, {}, "{not json"), 400, "请求格式错误");
    expectError(s.post("/api/auth/login", {{"phone", 13812345678LL}, {"password", "abc123"}}), 400, "请求格式错误");
}

// A call through the trusted proxy on behalf of a client address.
Reply from(TestService& s, const std::string& address, const std::string& method, const std::string& path,
           const json& body, const std::string& token = {}) {
    return call(s.port(), method, path, body, token, {}, {{"X-Forwarded-For", address}});
}

TEST_P(Accounts, FailedSignInsThrottleThePhoneWithoutLockingItsOwnerOut) {
    TestService s(GetParam(), behindProxy());
    s.registerUser(Phone, "abc123");
    auto login = [&](const std::string& address, const std::string& phone, const std::string& password) {
        return from(s, address, "POST", "/api/auth/login", {{"phone", phone}, {"password", password}});
    };
    // Strangers fail ten times from ten addresses: the phone is under attack now.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(login("203.0.113." + std::to_string(i), Phone, "wrong1").status, 401);
    // The owner, from an address without failures, is heard and signs in.
    EXPECT_EQ(login("198.51.100.1", Phone, "abc123").status, 200);
    // Addresses that failed share one try per minute on this phone, right password or not.
    EXPECT_EQ(login("203.0.113.0", Phone, "wrong1").status, 401);
    expectError(login("203.0.113.1", Phone, "abc123"), 429, "尝试次数过多，请稍后再试");
    s.clock().advance(Minute);
    EXPECT_EQ(login("203.0.113.1", Phone, "abc123").status, 200);
    // Codes are throttled the same way.
    ASSERT_EQ(s.post("/api/auth/send-login-code", {{"phone", Phone}}).status, 200);
    expectError(from(s, "203.0.113.2", "POST", "/api/auth/login/sms", {{"phone", Phone}, {"code", "000000"}}), 429,
                "尝试次数过多，请稍后再试");
    EXPECT_EQ(
        from(s, "198.51.100.2", "POST", "/api/auth/login/sms", {{"phone", Phone}, {"code", s.lastCode(Phone)}}).status,
        200);

    // An address with 30 failures, whatever the phones, is refused everything until the window ends.
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(login("192.0.2.9", "1390000" + std::to_string(1000 + i), "wrong1").status, 401) << i;
    }
    expectError(login("192.0.2.9", Phone, "abc123"), 429, "操作过于频繁，请等待15分钟后再试");
    EXPECT_EQ(login("192.0.2.10", Phone, "abc123").status, 200);
    s.clock().advance(15 * Minute);
    EXPECT_EQ(login("192.0.2.9", Phone, "abc123").status, 200);
}

// Runs `count` calls at once; the answers in the order of the calls.
std::vector<Reply> atOnce(int count, const std::function<Reply(int)>& request) {
    std::vector<std::future<Reply>> pending;
    for (int i = 0; i < count; ++i) pending.push_back(std::async(std::launch::async, request, i));
    std::vector<Reply> replies;
    for (auto& p : pending) replies.push_back(p.get());
    return replies;
}

std::map<std::string, int> byMessage(const std::vector<Reply>& replies) {
    std::map<std::string, int> out;
    for (const auto& r : replies) ++out[std::to_string(r.status) + " " + r.json.value("message", "")];
    return out;
}

TEST_P(Accounts, ParallelTriesAreCountedBeforeTheyAreChecked) {
    Config c = behindProxy();
    c.workers = 8;
    c.passwordHashes = 8;
    TestService s(GetParam(), c);
    s.registerUser(Phone, "abc123");
    // 40 wrong passwords at once from one address: ten until the phone is under attack, then the
    // one try of the minute, then refusals; 30 tries close the address.
    auto passwords = atOnce(40, [&](int) {
        return from(s, "203.0.113.7", "POST", "/api/auth/login", {{"phone", Phone}, {"password", "wrong1"}});
    });
    EXPECT_EQ(byMessage(passwords), (std::map<std::string, int>{{"401 手机号或密码错误", 11},
                                                                {"429 尝试次数过多，请稍后再试", 19},
                                                                {"429 操作过于频繁，请等待15分钟后再试", 10}}));

    // 20 wrong codes at once, from 20 addresses: exactly five are compared.
    s.clock().advance(15 * Minute);
    ASSERT_EQ(s.post("/api/auth/send-login-code", {{"phone", Phone}}).status, 200);
    const auto code = s.lastCode(Phone);
    const std::string wrong = code == "000000" ? "111111" : "000000";
    auto codes = atOnce(20, [&](int i) {
        return from(s, "198.51.100." + std::to_string(i), "POST", "/api/auth/login/sms",
                    {{"phone", Phone}, {"code", wrong}});
    });
    EXPECT_EQ(byMessage(codes)["400 验证码错误"], 5);
    for (const auto& r : codes) EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_NE(from(s, "198.51.100.99", "POST", "/api/auth/login/sms", {{"phone", Phone}, {"code", code}}).status, 200);
}

TEST_P(Accounts, CodeRequestsAreLimitedPerPhoneAndPerAddress) {
    auto& s = *service;
    for (int i = 0; i < 5; ++i) ASSERT_EQ(s.post("/api/auth/send-code", {{"phone", Phone}}).status, 200);
    expectError(s.post("/api/auth/send-code", {{"phone", Phone}}), 429, "操作过于频繁，请等待15分钟后再试");
    EXPECT_EQ(s.outbox().size(), 5u) << "no message once limited";
    s.clock().advance(15 * Minute);
    EXPECT_EQ(s.post("/api/auth/send-code", {{"phone", Phone}}).status, 200);

    // 20 per client address, whatever the phones: one used so far in this window.
    for (int i = 0; i < 19; ++i) {
        ASSERT_EQ(s.post("/api/auth/send-code", {{"phone", "1390000000" + std::to_string(i % 10)}}).status, 200);
    }
    expectError(s.post("/api/auth/send-code", {{"phone", "13700000000"}}), 429, "操作过于频繁，请等待15分钟后再试");
}

TEST_P(Accounts, SmsSignInCodeRules) {
    auto& s = *service;
    s.registerUser(Phone);
    expectError(s.post("/api/auth/send-login-code", {{"phone", "13900000000"}}), 404, "该手机号未注册");
    auto send = [&] {
        EXPECT_EQ(s.post("/api/auth/send-login-code", {{"phone", Phone}}).status, 200);
        return s.lastCode(Phone);
    };
    auto login = [&](const std::string& code) {
        return s.post("/api/auth/login/sms", {{"phone", Phone}, {"code", code}});
    };

    // Valid until the last moment of its five minutes, and single use.
    std::string code = send();
    s.clock().advance(5 * Minute - 1);
    auto ok = login(code);
    ASSERT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(ok.json["user"]["phone"], Phone);
    expectError(login(code), 400, "验证码无效，请重新获取");

    code = send();
    s.clock().advance(5 * Minute);
    expectError(login(code), 400, "验证码已过期，请重新获取");

    // Five wrong tries use the code up (in a fresh window: five codes per phone per window).
    s.clock().advance(15 * Minute);
    code = send();
    const std::string wrong = code == "000000" ? "111111" : "000000";
    for (int i = 0; i < 5; ++i) expectError(login(wrong), 400, "验证码错误");
    expectError(login(code), 400, "验证码错误次数过多，请重新获取");

    // A newer code replaces the older one.
    std::string first = send();
    std::string second = send();
    if (first != second) expectError(login(first), 400, "验证码错误");
    EXPECT_EQ(login(second).status, 200);
}

TEST_P(Accounts, PasswordResetEndsEverySession) {
    auto& s = *service;
    const auto first = s.registerUser(Phone, "abc123");
    const auto second = s.post("/api/auth/login", {{"phone", Phone}, {"password", "abc123"}}).json["token"];
    expectError(s.post("/api/auth/send-reset-code", {{"phone", "13900000000"}}), 404, "该手机号未注册");
    ASSERT_EQ(s.post("/api/auth/send-reset-code", {{"phone", Phone}}).status, 200);
    const auto code = s.lastCode(Phone);
    expectError(s.post("/api/auth/reset-password", {{"phone", Phone}, {"code", code}, {"newPassword", "short"}}), 400,
                "密码必须同时包含数字和英文字母，且长度不少于6位");
    ASSERT_EQ(s.post("/api/auth/reset-password", {{"phone", Phone}, {"code", code}, {"newPassword", "xyz789"}}).status,
              200);
    expectError(s.get("/api/auth/profile", first), 401, "登录已过期，请重新登录");
    EXPECT_EQ(s.get("/api/auth/profile", second).status, 401);
    EXPECT_EQ(s.post("/api/auth/login", {{"phone", Phone}, {"password", "abc123"}}).status, 401);
    EXPECT_EQ(s.post("/api/auth/login", {{"phone", Phone}, {"password", "xyz789"}}).status, 200);
    expectError(s.post("/api/auth/reset-password", {{"phone", Phone}, {"code", code}, {"newPassword", "xyz780"}}), 400,
                "验证码无效，请重新获取");
}

// Sessions in use are remembered for a few seconds; ending one forgets it at once, so an ended
// session is refused on its next request without any time passing.
TEST_P(Accounts, EndedSessionsAreRefusedAtOnce) {
    auto& s = *service;
    const auto first = s.registerUser(Phone, "abc123");
    const std::string second = s.post("/api/auth/login", {{"phone", Phone}, {"password", "abc123"}}).json["token"];
    for (const auto& token : {first, second}) ASSERT_EQ(s.get("/api/auth/profile", token).status, 200);

    ASSERT_EQ(s.post("/api/auth/logout", nlohmann::json::object(), first).status, 200);
    expectError(s.get("/api/auth/profile", first), 401, "登录已过期，请重新登录");
    EXPECT_EQ(s.get("/api/auth/profile", second).status, 200);

    ASSERT_EQ(s.post("/api/auth/send-reset-code", {{"phone", Phone}}).status, 200);
    ASSERT_EQ(
        s.post("/api/auth/reset-password", {{"phone", Phone}, {"code", s.lastCode(Phone)}, {"newPassword", "xyz789"}})
            .status,
        200);
    expectError(s.get("/api/auth/profile", second), 401, "登录已过期，请重新登录");
}

// Another instance on the same database hears of a sign-out through PostgreSQL's notifications
// and forgets the session as soon as it arrives; without them (SQLite) it asks the database again
// once its remembered answer is older than the few seconds it trusts it.
TEST_P(Accounts, AnotherInstanceRefusesASignedOutToken) {
    auto& s = *service;
    TestService other(s, {});
    const auto token = s.registerUser(Phone, "abc123");
    ASSERT_EQ(other.get("/api/auth/profile", token).status, 200);
    ASSERT_EQ(s.post("/api/auth/logout", nlohmann::json::object(), token).status, 200);
    if (GetParam() == "postgres") {
        long status = 200;
        for (int i = 0; i < 100 && status == 200; ++i) {
            status = other.get("/api/auth/profile", token).status;
            if (status == 200) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(status, 401);
    } else {
        EXPECT_EQ(other.get("/api/auth/profile", token).status, 200); // still trusted for a few seconds
        other.clock().advance(5000);
    }
    expectError(other.get("/api/auth/profile", token), 401, "登录已过期，请重新登录");
}

TEST_P(Accounts, ProfileNeedsAValidToken) {
    auto& s = *service;
    const auto token = s.registerUser(Phone);
    expectError(s.get("/api/auth/profile"), 401, "请先登录");
    expectError(s.get("/api/auth/profile", std::string(64, 'a')), 401, "登录已过期，请重新登录");
    EXPECT_EQ(s.get("/api/auth/profile", token).status, 200);
    s.clock().advance(30LL * 24 * 60 * Minute);
    expectError(s.get("/api/auth/profile", token), 401, "登录已过期，请重新登录");
}

TEST_P(Accounts, SessionsEndOnlyAfterThirtyIdleDays) {
    auto& s = *service;
    constexpr std::int64_t Day = 24 * 60 * Minute;
    const auto token = s.registerUser(Phone);
    const auto expiresAt = [&] {
        return s.app().database().read(
            [](db::Transaction& tx) { return tx.one("SELECT expires_at FROM sessions")->integer(0); });
    };
    // Used every 20 days, the session outlives the 30 days after sign-in several times over.
    for (int i = 0; i < 3; ++i) {
        s.clock().advance(20 * Day);
        ASSERT_EQ(s.get("/api/auth/profile", token).status, 200) << "day " << 20 * (i + 1);
    }
    const auto renewed = expiresAt();
    EXPECT_EQ(renewed, s.clock().nowMs() + 30 * Day);
    // Within a day of the last renewal, use writes nothing; a day later it renews again.
    s.clock().advance(Day - 1);
    ASSERT_EQ(s.get("/api/auth/profile", token).status, 200);
    EXPECT_EQ(expiresAt(), renewed);
    s.clock().advance(1);
    ASSERT_EQ(s.get("/api/auth/profile", token).status, 200);
    EXPECT_EQ(expiresAt(), renewed + Day);
    // Unused for 30 days, it ends.
    s.clock().advance(30 * Day);
    expectError(s.get("/api/auth/profile", token), 401, "登录已过期，请重新登录");
}

TEST_P(Accounts, Nickname) {
    auto& s = *service;
    const auto token = s.registerUser(Phone);
    auto r = s.put("/api/auth/nickname", {{"nickname", "  小明 "}}, token);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json["nickname"], "小明");
    EXPECT_EQ(s.get("/api/auth/profile", token).json["nickname"], "小明");
    expectError(s.put("/api/auth/nickname", {{"nickname", " "}}, token), 400, "昵称不能为空");
    expectError(s.put("/api/auth/nickname", {{"nickname", std::string(21, 'x')}}, token), 400, "昵称不能超过20个字符");
    EXPECT_EQ(s.put("/api/auth/nickname", {{"nickname", "二十个汉字二十个汉字二十个汉字二十个汉字"}}, token).status,
              200);
    expectError(s.put("/api/auth/nickname", {{"nickname", "小红"}}), 401, "请先登录");
}

TEST_P(Accounts, ChangePhone) {
    auto& s = *service;
    const auto token = s.registerUser(Phone);   // middle digits 1234
    const std::string newPhone = "13987654321"; // middle digits 8765
    expectError(s.post("/api/auth/send-new-phone-code", {{"newPhone", newPhone}}), 401, "请先登录");
    expectError(s.post("/api/auth/send-new-phone-code", {{"newPhone", "139"}}, token), 400, "请输入有效的手机号");
    ASSERT_EQ(s.post("/api/auth/send-new-phone-code", {{"newPhone", newPhone}}, token).status, 200);
    const auto code = s.lastCode(newPhone);

    auto change = [&](const std::string& middle, const std::string& phone, const std::string& c) {
        return s.put("/api/auth/change-phone", {{"middleDigits", middle}, {"newPhone", phone}, {"newCode", c}}, token);
    };
    expectError(change("0000", newPhone, code), 403, "原手机号中间四位不正确");
    // The code belongs to the phone it was sent to.
    expectError(change("1234", "13711112222", code), 400, "验证码无效，请重新获取");
    auto ok = change("1234", newPhone, code);
    ASSERT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(ok.json["sms_phone"], newPhone);
    auto profile = s.get("/api/auth/profile", token).json;
    EXPECT_EQ(profile["sms_phone"], newPhone);
    EXPECT_EQ(profile["phone"], Phone);

    // Now the SMS phone's middle digits count.
    ASSERT_EQ(s.post("/api/auth/send-new-phone-code", {{"newPhone", "13611112222"}}, token).status, 200);
    expectError(change("1234", "13611112222", s.lastCode("13611112222")), 403, "原手机号中间四位不正确");
    EXPECT_EQ(change("8765", "13611112222", s.lastCode("13611112222")).status, 200);

    // Another account cannot use a code sent for this one.
    const auto other = s.registerUser("13500000000");
    ASSERT_EQ(s.post("/api/auth/send-new-phone-code", {{"newPhone", "13622223333"}}, token).status, 200);
    auto stolen =
        s.put("/api/auth/change-phone",
              {{"middleDigits", "0000"}, {"newPhone", "13622223333"}, {"newCode", s.lastCode("13622223333")}}, other);
    expectError(stolen, 400, "验证码无效，请重新获取");
}

TEST_P(Accounts, NewPhoneCodesAreKeptPerAccount) {
    auto& s = *service;
    const auto first = s.registerUser(Phone);          // middle digits 1234
    const auto second = s.registerUser("13500000000"); // middle digits 0000
    const std::string newPhone = "13987654321";
    ASSERT_EQ(s.post("/api/auth/send-new-phone-code", {{"newPhone", newPhone}}, first).status, 200);
    const auto firstCode = s.lastCode(newPhone);
    // Another account asking for the same number does not replace the first account's code.
    ASSERT_EQ(s.post("/api/auth/send-new-phone-code", {{"newPhone", newPhone}}, second).status, 200);
    const auto secondCode = s.lastCode(newPhone);
    auto change = [&](const std::string& token, const std::string& middle, const std::string& code) {
        return s.put("/api/auth/change-phone", {{"middleDigits", middle}, {"newPhone", newPhone}, {"newCode", code}},
                     token);
    };
    if (firstCode != secondCode) expectError(change(first, "1234", secondCode), 400, "验证码错误");
    EXPECT_EQ(change(first, "1234", firstCode).status, 200);
    EXPECT_EQ(change(second, "0000", secondCode).status, 200);
}

MIREVA_BACKENDS(Accounts);

} // namespace
} // namespace mireva::service::test
