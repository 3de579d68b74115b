// WeChat QR sign-in: the dev stand-in end to end, expiry, and the live provider against a fake.
#include "TestSupport.h"

#include "http/Server.h"

#include <regex>

namespace mireva::service::test {
namespace {

using nlohmann::json;

std::string pathOf(const std::string& url) {
    auto start = url.find('/', url.find("://") + 3);
    return url.substr(start);
}

std::string queryValue(const std::string& url, const std::string& name) {
    std::smatch m;
    // Takes the first name= that follows "?" or "&", up to the next "&" or "#", percent-decoded. A
    // missing parameter gives empty. The name goes into the pattern as it is, so it must contain
    // no regex metacharacters.
    if (std::regex_search(url, m, std::regex("[?&]" + name + "=([^&#]*)"))) return percentDecode(m[1].str());
    return {};
}

// Parameterized over the storage backends by MIREVA_BACKENDS at the end, so each case runs once
// for every backend.
class Wechat : public BackendTest {};

TEST_P(Wechat, DevFlowSignsInThroughTheStandInPage) {
    TestService s(GetParam());
    auto start = s.get("/api/auth/login/wechat/url");
    ASSERT_EQ(start.status, 200) << start.body;
    const auto url = start.json["url"].get<std::string>();
    const auto sessionId = start.json["sessionId"].get<std::string>();
    // rfind with position 0 only tests for a prefix: the dev QR page is served by this same
    // service.
    EXPECT_EQ(url.rfind("http://127.0.0.1:" + std::to_string(s.port()) + "/api/auth/wechat/dev/qr?", 0), 0u) << url;
    // The state that goes out to the provider is the session id, which is how the callback finds
    // its session.
    EXPECT_EQ(queryValue(url, "state"), sessionId);
    EXPECT_EQ(s.get("/api/auth/login/wechat/poll?sessionId=" + sessionId).json["status"], "pending");

    auto page = s.get(pathOf(url));
    ASSERT_EQ(page.status, 200);
    EXPECT_NE(page.header("content-type").find("text/html"), std::string::npos);
    EXPECT_NE(page.body.find("确认登录"), std::string::npos);

    // The page's button: a one-time code, then the provider's redirect to the callback.
    auto confirm = s.get("/api/auth/wechat/dev/confirm?state=" + sessionId + "&name=" + percentEncode("阿明"));
    // Confirming answers with a redirect whose Location is the callback path carrying the one-time
    // code.
    ASSERT_EQ(confirm.status, 302);
    const auto callback = confirm.header("location");
    ASSERT_EQ(callback.rfind("/api/auth/wechat/callback?", 0), 0u) << callback;
    auto done = s.get(callback);
    EXPECT_EQ(done.status, 200);
    EXPECT_NE(done.body.find("登录成功"), std::string::npos);
    // The code works once.
    EXPECT_EQ(s.get(callback).status, 400);

    auto poll = s.get("/api/auth/login/wechat/poll?sessionId=" + sessionId);
    ASSERT_EQ(poll.json["status"], "success") << poll.body;
    const auto& user = poll.json["user"];
    // The account is keyed by a generated "wx_" value in place of a real phone number.
    EXPECT_EQ(user["phone"].get<std::string>().rfind("wx_", 0), 0u);
    EXPECT_EQ(user["nickname"], "阿明");
    auto profile = s.get("/api/auth/profile", poll.json["token"]);
    ASSERT_EQ(profile.status, 200);
    EXPECT_EQ(profile.json["id"], user["id"]);
    // Collected once only: a later poll (they overlap) learns nothing new, and no error either.
    auto late = s.get("/api/auth/login/wechat/poll?sessionId=" + sessionId);
    EXPECT_EQ(late.json, json({{"status", "pending"}})) << late.body;
    // 180000 ms is the session lifetime tested below. Even after it, a collected session keeps
    // answering pending instead of error.
    s.clock().advance(180'000);
    EXPECT_EQ(s.get("/api/auth/login/wechat/poll?sessionId=" + sessionId).json, json({{"status", "pending"}}));

    // The same WeChat identity signs in to the same account.
    auto again = s.get("/api/auth/login/wechat/url").json;
    // A second session confirmed with the same name must resolve to the same user id, not a new
    // account.
    s.get(s.get("/api/auth/wechat/dev/confirm?state=" + again["sessionId"].get<std::string>() +
                "&name=" + percentEncode("阿明"))
              .header("location"));
    auto second = s.get("/api/auth/login/wechat/poll?sessionId=" + again["sessionId"].get<std::string>());
    ASSERT_EQ(second.json["status"], "success");
    EXPECT_EQ(second.json["user"]["id"], user["id"]);
}

TEST_P(Wechat, PagesForbidSniffingAndForeignContent) {
    TestService s(GetParam());
    const auto sessionId = s.get("/api/auth/login/wechat/url").json["sessionId"].get<std::string>();
    const auto callback = s.get("/api/auth/wechat/dev/confirm?state=" + sessionId).header("location");
    // Every page, success or error, must carry the same headers. The third entry reuses the spent
    // code to reach the expiry page.
    const std::pair<std::string, long> pages[] = {
        {"/api/auth/wechat/dev/qr?state=" + sessionId, 200},
        {callback, 200},
        {callback, 400}, // the code is used up: the expiry page
        {"/api/auth/wechat/callback?code=x&state=unknown", 400},
    };
    for (const auto& [path, status] : pages) {
        SCOPED_TRACE(path);
        auto page = s.get(path);
        EXPECT_EQ(page.status, status);
        EXPECT_NE(page.header("content-type").find("text/html"), std::string::npos);
        EXPECT_EQ(page.header("x-content-type-options"), "nosniff");
        const auto policy = page.header("content-security-policy");
        EXPECT_NE(policy.find("default-src 'none'"), std::string::npos) << policy;
        EXPECT_NE(policy.find("form-action 'self'"), std::string::npos) << policy;
    }
    // The JSON endpoint also sends nosniff.
    EXPECT_EQ(s.get("/api/auth/login/wechat/url").header("x-content-type-options"), "nosniff");
}

TEST_P(Wechat, SessionsExpireAfter180Seconds) {
    TestService s(GetParam());
    const auto sessionId = s.get("/api/auth/login/wechat/url").json["sessionId"].get<std::string>();
    // 179999 ms is still pending. One more millisecond, exactly 180000, turns the session into an
    // error.
    s.clock().advance(179'999);
    EXPECT_EQ(s.get("/api/auth/login/wechat/poll?sessionId=" + sessionId).json["status"], "pending");
    s.clock().advance(1);
    auto poll = s.get("/api/auth/login/wechat/poll?sessionId=" + sessionId);
    EXPECT_EQ(poll.status, 200);
    EXPECT_EQ(poll.json["status"], "error");
    // Scanning too late does not sign anyone in.
    auto late = s.get(s.get("/api/auth/wechat/dev/confirm?state=" + sessionId).header("location"));
    EXPECT_EQ(late.status, 400);
    EXPECT_EQ(s.get("/api/auth/login/wechat/poll?sessionId=" + sessionId).json["status"], "error");

    // 30 sessions per client address and window.
    for (int i = 1; i < 30; ++i) ASSERT_EQ(s.get("/api/auth/login/wechat/url").status, 200);
    auto limited = s.get("/api/auth/login/wechat/url");
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.json["message"], "操作过于频繁，请等待15分钟后再试");

    // An id of 32 zeros matches no session: 404, with the same text in message and error.
    auto unknown = s.get("/api/auth/login/wechat/poll?sessionId=" + std::string(32, '0'));
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.json["message"], unknown.json["error"]);
}

// A stand-in for WeChat's API that checks the app's credentials and the code.
class FakeWechatApi {
public:
    // Answers the token exchange only for the exact app id, secret, grant type and code "good".
    // Anything else gets an error object. The user info needs the token and openid that the
    // exchange returned.
    FakeWechatApi()
        : server_(ServerOptions{.host = "127.0.0.1", .port = 0, .workers = 1, .accessLog = false}, [](Request& r) {
            if (r.path == "/sns/oauth2/access_token") {
                if (r.queryValue("appid") != "wxapp" || r.queryValue("secret") != "s3cret" ||
                    r.queryValue("grant_type") != "authorization_code" || r.queryValue("code") != "good") {
                    return Response::json({{"errcode", 40029}, {"errmsg", "invalid code"}});
                }
                return Response::json({{"access_token", "AT"}, {"openid", "OPENID1"}, {"unionid", "UNION1"}});
            }
            if (r.path == "/sns/userinfo" && r.queryValue("access_token") == "AT" &&
                r.queryValue("openid") == "OPENID1") {
                return Response::json({{"openid", "OPENID1"}, {"nickname", "微信小王"}});
            }
            return Response::json({{"errcode", 40001}});
        }) {
        // Port 0 lets the system pick a free port, and start returns it for url().
        port_ = server_.start();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    Server server_;
    std::uint16_t port_;
};

// Live mode sends the browser to the provider's QR page and trades the callback's code through
// FakeWechatApi.
TEST_P(Wechat, LiveModeExchangesTheCodeWithTheProvider) {
    FakeWechatApi api;
    Config c;
    c.wechat.mode = "live";
    c.wechat.appId = "wxapp";
    c.wechat.appSecret = "s3cret";
    c.wechat.apiUrl = api.url();
    c.wechat.publicUrl = "https://mireva.example";
    c.sms.backend = "webhook"; // the dev outbox refuses a public address
    TestService s(GetParam(), c);

    auto start = s.get("/api/auth/login/wechat/url").json;
    const auto url = start["url"].get<std::string>();
    const auto sessionId = start["sessionId"].get<std::string>();
    EXPECT_EQ(url.rfind("https://open.weixin.qq.com/connect/qrconnect?", 0), 0u);
    EXPECT_EQ(queryValue(url, "appid"), "wxapp");
    EXPECT_EQ(queryValue(url, "redirect_uri"), "https://mireva.example/api/auth/wechat/callback");
    EXPECT_EQ(queryValue(url, "scope"), "snsapi_login");
    EXPECT_EQ(queryValue(url, "state"), sessionId);
    // The app secret must never reach the browser through the login URL.
    EXPECT_EQ(url.find("s3cret"), std::string::npos);

    EXPECT_EQ(s.get("/api/auth/wechat/callback?code=good&state=" + sessionId).status, 200);
    auto poll = s.get("/api/auth/login/wechat/poll?sessionId=" + sessionId).json;
    ASSERT_EQ(poll["status"], "success");
    // The account key comes from the unionid, not the openid, with the "wx_" prefix.
    EXPECT_EQ(poll["user"]["phone"], "wx_UNION1");
    EXPECT_EQ(poll["user"]["nickname"], "微信小王");

    // A code the provider refuses ends the session in an error.
    const auto refused = s.get("/api/auth/login/wechat/url").json["sessionId"].get<std::string>();
    // A refused code gives 502, and the session is marked as error so the poller stops waiting.
    EXPECT_EQ(s.get("/api/auth/wechat/callback?code=bad&state=" + refused).status, 502);
    EXPECT_EQ(s.get("/api/auth/login/wechat/poll?sessionId=" + refused).json["status"], "error");
    // The dev stand-in does not exist in live mode.
    EXPECT_EQ(s.get("/api/auth/wechat/dev/qr?state=x").status, 404);
}

// Instantiates each Wechat test for every configured backend.
MIREVA_BACKENDS(Wechat);

} // namespace
} // namespace mireva::service::test
