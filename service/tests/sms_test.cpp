// SMS back ends: the webhook and Tencent Cloud SMS against local fakes; the dev outbox is
// covered by every account test.
#include "TestSupport.h"

#include "core/Crypto.h"
#include "http/Server.h"

#include <ctime>
#include <mutex>
#include <regex>

namespace mireva::service::test {
namespace {

using nlohmann::json;

// A loopback HTTP endpoint that records what it receives and answers with a chosen function.
class FakeEndpoint {
public:
    explicit FakeEndpoint(std::function<Response(const Request&)> answer)
        : answer_(std::move(answer))
        , server_(ServerOptions{.host = "127.0.0.1", .port = 0, .workers = 1, .accessLog = false}, [this](Request& r) {
            // The handler runs on the server's worker thread. The lock guards received_ against
            // received() called from the test thread.
            std::lock_guard lock(mutex_);
            received_.push_back(r);
            return answer_(r);
        }) {
        // Starting with port 0 returns the port actually bound, which url() uses.
        port_ = server_.start();
    }
    std::string url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    std::vector<Request> received() {
        std::lock_guard lock(mutex_);
        // A copy is returned so the caller can read it without holding the lock.
        return received_;
    }

private:
    std::function<Response(const Request&)> answer_;
    std::mutex mutex_;
    std::vector<Request> received_;
    // server_ is declared last, so it is destroyed first and stops before the handler state it
    // uses goes away.
    Server server_;
    std::uint16_t port_ = 0;
};

constexpr const char* Phone = "13812345678";

TEST(Sms, WebhookPostsEachMessageWithItsSecret) {
    // status is atomic so the test can change the fake's answer while the server thread reads it.
    std::atomic<int> status{200};
    FakeEndpoint hook([&](const Request&) { return Response::json({{"ok", true}}, status.load()); });
    Config c;
    c.sms.backend = "webhook";
    c.sms.webhookUrl = hook.url("/sms");
    c.sms.webhookSecret = "hook-secret";
    TestService s("sqlite", c);

    ASSERT_EQ(s.post("/api/auth/send-code", {{"phone", Phone}}).status, 200);
    auto got = hook.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].path, "/sms");
    // The webhook secret travels only as a Bearer authorization header.
    EXPECT_EQ(got[0].header("authorization"), "Bearer hook-secret");
    auto body = json::parse(got[0].body);
    EXPECT_EQ(body["phone"], Phone);
    const auto code = body["params"][0].get<std::string>();
    // The code is the first entry of params and must also appear in the message text.
    EXPECT_NE(body["text"].get<std::string>().find(code), std::string::npos);
    EXPECT_EQ(s.post("/api/auth/register", {{"phone", Phone}, {"password", "abc123"}, {"code", code}}).status, 200);

    // A refused delivery is reported, and the code that never arrived is not usable.
    status = 500;
    const std::string other = "13900001111";
    auto failed = s.post("/api/auth/send-code", {{"phone", other}});
    // A 500 from the webhook makes send-code answer 502.
    EXPECT_EQ(failed.status, 502);
    EXPECT_EQ(failed.json["message"], "短信发送失败，请稍后再试");
    const auto lost = json::parse(hook.received().back().body)["params"][0].get<std::string>();
    // The code from the failed delivery was sent but is refused at registration.
    EXPECT_EQ(s.post("/api/auth/register", {{"phone", other}, {"password", "abc123"}, {"code", lost}}).status, 400);
}

// The fake's own check of TC3-HMAC-SHA256, written from the provider's description.
std::string hexOf(const std::string& bytes) {
    return crypto::toHex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// The check parses the header, matches the secret id, and derives the date from the timestamp in
// UTC. It rebuilds the canonical request from the two signed headers and the body hash, derives
// the key by chained HMACs over the date, "sms" and "tc3_request", and compares the result with
// the header's hex signature.
bool signatureValid(const Request& r, const std::string& secretId, const std::string& secretKey) {
    std::smatch m;
    const std::string auth = r.header("authorization");
    if (!std::regex_match(auth, m,
                          std::regex("TC3-HMAC-SHA256 Credential=([^/]+)/(\\d{4}-\\d{2}-\\d{2})/sms/tc3_request, "
                                     "SignedHeaders=content-type;host, Signature=([0-9a-f]{64})"))) {
        return false;
    }
    if (m[1] != secretId) return false;
    const std::string date = m[2], signature = m[3];
    const std::string timestamp = r.header("x-tc-timestamp");
    std::time_t t = std::stoll(timestamp);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char expectedDate[16];
    std::strftime(expectedDate, sizeof expectedDate, "%Y-%m-%d", &tm);
    // The date in the credential must be the UTC day of x-tc-timestamp.
    if (date != expectedDate) return false;
    // The canonical request starts with the method, the path "/" and an empty query string.
    std::string canonical = "POST\n/\n\n";
    canonical += "content-type:" + r.header("content-type") + "\n";
    canonical += "host:" + r.header("host") + "\n\n";
    canonical += "content-type;host\n";
    canonical += crypto::sha256Hex(r.body);
    std::string toSign =
        "TC3-HMAC-SHA256\n" + timestamp + "\n" + date + "/sms/tc3_request\n" + crypto::sha256Hex(canonical);
    std::string k = crypto::hmacSha256("TC3" + secretKey, date);
    k = crypto::hmacSha256(k, "sms");
    k = crypto::hmacSha256(k, "tc3_request");
    return hexOf(crypto::hmacSha256(k, toSign)) == signature;
}

TEST(Sms, TencentRequestsAreSignedAndAnswersChecked) {
    FakeEndpoint tencent([](const Request& r) {
        if (!signatureValid(r, "AKID-test", "tencent-key")) {
            // A bad signature gets a provider error inside a normal JSON answer, which the service
            // must still treat as a failure.
            return Response::json({{"Response", {{"Error", {{"Code", "AuthFailure.SignatureFailure"}}}}}});
        }
        auto body = json::parse(r.body);
        return Response::json(
            {{"Response", {{"SendStatusSet", {{{"Code", "Ok"}, {"PhoneNumber", body["PhoneNumberSet"][0]}}}}}}});
    });
    // The first pass signs with the key the fake expects. The second signs with a wrong key and
    // must end in 502.
    for (const std::string key : {"tencent-key", "wrong-key"}) {
        SCOPED_TRACE(key);
        Config c;
        c.sms.backend = "tencent";
        c.sms.tencent.secretId = "AKID-test";
        c.sms.tencent.secretKey = key;
        c.sms.tencent.appId = "1400000000";
        c.sms.tencent.signName = "Mireva";
        c.sms.tencent.codeTemplate = "123456";
        c.sms.tencent.endpoint = tencent.url("/");
        TestService s("sqlite", c);
        auto r = s.post("/api/auth/send-code", {{"phone", Phone}});
        // The last request the fake received is the one from this pass.
        const auto got = tencent.received().back();
        EXPECT_EQ(got.header("x-tc-action"), "SendSms");
        // The timestamp is whole seconds from the service's own clock, nowMs / 1000.
        EXPECT_EQ(got.header("x-tc-timestamp"), std::to_string(s.clock().nowMs() / 1000));
        auto body = json::parse(got.body);
        // The phone number is sent with the "+86" prefix.
        EXPECT_EQ(body["PhoneNumberSet"][0], std::string("+86") + Phone);
        EXPECT_EQ(body["SmsSdkAppId"], "1400000000");
        EXPECT_EQ(body["TemplateId"], "123456");
        EXPECT_EQ(body["TemplateParamSet"][1], "5");
        // The secret key must never appear in the request body.
        EXPECT_EQ(got.body.find("tencent-key"), std::string::npos);
        if (key == "tencent-key") {
            EXPECT_EQ(r.status, 200) << r.body;
            // In the passing case the first template parameter is the code, and it must register
            // the account.
            const auto code = body["TemplateParamSet"][0].get<std::string>();
            EXPECT_EQ(s.post("/api/auth/register", {{"phone", Phone}, {"password", "abc123"}, {"code", code}}).status,
                      200);
        } else {
            EXPECT_EQ(r.status, 502);
        }
    }
}

} // namespace
} // namespace mireva::service::test
