/*
 * Implements two SmsSenders over perform. The webhook sender posts the message as JSON, with an
 * optional bearer secret, and accepts any 2xx status. The tencent sender maps the template name to
 * a configured template id and posts a SendSms request signed by tencentAuthorization. It succeeds
 * only when the answer is 200, parses as JSON, has no Error and its first send status has Code
 * 'Ok'; each failure it detects throws std::runtime_error.
 */
#include "core/Clock.h"
#include "core/Crypto.h"
#include "http/Message.h"
#include "net/HttpClient.h"
#include "sms/SmsSender.h"

#include <nlohmann/json.hpp>

#include <ctime>
#include <stdexcept>

namespace mireva::service {
namespace {

class WebhookSms final : public SmsSender {
public:
    WebhookSms(std::string url, std::string secret)
        : url_(std::move(url))
        , secret_(std::move(secret)) {
        if (url_.empty()) throw std::invalid_argument("the webhook SMS back end needs --sms-webhook-url");
    }

    void send(const SmsMessage& m) override {
        HttpCall call;
        call.method = "POST";
        call.url = url_;
        call.headers = {{"Content-Type", "application/json"}};
        if (!secret_.empty()) call.headers.emplace_back("Authorization", "Bearer " + secret_);
        call.body =
            nlohmann::json{{"phone", m.phone}, {"text", m.text}, {"template", m.templateName}, {"params", m.params}}
                .dump();
        auto result = perform(call);
        // Any non-2xx status throws; a transport failure has already thrown inside perform.
        if (result.status < 200 || result.status > 299) {
            throw std::runtime_error("SMS webhook answered " + std::to_string(result.status));
        }
    }

private:
    std::string url_;
    std::string secret_;
};

// Takes the text between '://' and the next slash, so a port stays part of the host; with no path
// the rest of the URL is the host.
std::string hostOf(const std::string& url) {
    auto start = url.find("://");
    if (start == std::string::npos) throw std::invalid_argument("not an absolute URL: " + url);
    start += 3;
    auto end = url.find('/', start);
    return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Formats seconds since the epoch as a UTC calendar date, used as the date part of the credential
// scope.
std::string utcDate(long long timestamp) {
    std::time_t t = static_cast<std::time_t>(timestamp);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

class TencentSms final : public SmsSender {
public:
    TencentSms(TencentSmsSettings s, const Clock& clock)
        : s_(std::move(s))
        , clock_(clock)
        , host_(hostOf(s_.endpoint)) {
        // The reminder template is not required here; a reminder sent without it fails in send
        // instead.
        if (s_.secretId.empty() || s_.secretKey.empty() || s_.appId.empty() || s_.signName.empty() ||
            s_.codeTemplate.empty()) {
            throw std::invalid_argument("the tencent SMS back end needs its secret id and key, app id, sign "
                                        "name and code template");
        }
    }

    void send(const SmsMessage& m) override {
        std::string templateId;
        // Only 'code' and 'reminder' map to templates; any other name, or an unset id, throws
        // before a request is made.
        if (m.templateName == "code") templateId = s_.codeTemplate;
        if (m.templateName == "reminder") templateId = s_.reminderTemplate;
        if (templateId.empty()) throw std::runtime_error("no Tencent template for " + m.templateName);
        // The number is sent with a +86 prefix, so m.phone has to be given without a country code.
        nlohmann::json body = {{"PhoneNumberSet", {"+86" + m.phone}},
                               {"SmsSdkAppId", s_.appId},
                               {"SignName", s_.signName},
                               {"TemplateId", templateId},
                               {"TemplateParamSet", m.params}};
        const std::string payload = body.dump();
        // The same timestamp goes into the signature and the X-TC-Timestamp header, and the
        // signature covers the exact payload string sent as the body.
        const long long timestamp = clock_.nowMs() / 1000;
        HttpCall call;
        call.method = "POST";
        call.url = s_.endpoint;
        call.body = payload;
        call.headers = {
            {"Authorization", tencentAuthorization(s_.secretId, s_.secretKey, "sms", host_, payload, timestamp)},
            {"Content-Type", "application/json; charset=utf-8"},
            {"Host", host_},
            {"X-TC-Action", "SendSms"},
            {"X-TC-Version", "2021-01-11"},
            {"X-TC-Timestamp", std::to_string(timestamp)},
            {"X-TC-Region", s_.region}};
        auto result = perform(call);
        auto answer = parseJsonText(result.body);
        // is_discarded marks a body that did not parse as JSON; such an answer is reported by its
        // status.
        if (result.status != 200 || answer.is_discarded()) {
            throw std::runtime_error("Tencent SMS answered " + std::to_string(result.status));
        }
        const auto& response = answer.value("Response", nlohmann::json::object());
        if (response.contains("Error")) {
            throw std::runtime_error("Tencent SMS refused: " + response["Error"].value("Code", std::string()));
        }
        const auto& set = response.value("SendStatusSet", nlohmann::json::array());
        // Only the first entry is checked, since each request names a single number.
        if (set.empty() || set[0].value("Code", std::string()) != "Ok") {
            throw std::runtime_error("Tencent SMS did not send: " +
                                     (set.empty() ? std::string("empty status") : set[0].value("Code", std::string())));
        }
    }

private:
    TencentSmsSettings s_;
    const Clock& clock_;
    std::string host_;
};

std::string hex(const std::string& bytes) {
    return crypto::toHex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

} // namespace

// Builds the TC3-HMAC-SHA256 Authorization value from three parts. The canonical request covers
// method, path '/', an empty query, the content-type and host headers and the payload hash. The
// string to sign holds the timestamp and the date/service scope. The signing key comes from
// chained HMACs of the date, the service and 'tc3_request', starting from 'TC3' plus the secret
// key. The content-type here must equal the header send sets, or the signature will not match.
std::string tencentAuthorization(const std::string& secretId, const std::string& secretKey, const std::string& service,
                                 const std::string& host, const std::string& payload, long long timestamp) {
    const std::string date = utcDate(timestamp);
    const std::string canonical = "POST\n/\n\ncontent-type:application/json; charset=utf-8\nhost:" + host +
                                  "\n\ncontent-type;host\n" + crypto::sha256Hex(payload);
    const std::string scope = date + "/" + service + "/tc3_request";
    const std::string toSign =
        "TC3-HMAC-SHA256\n" + std::to_string(timestamp) + "\n" + scope + "\n" + crypto::sha256Hex(canonical);
    const std::string secretDate = crypto::hmacSha256("TC3" + secretKey, date);
    const std::string secretService = crypto::hmacSha256(secretDate, service);
    const std::string secretSigning = crypto::hmacSha256(secretService, "tc3_request");
    const std::string signature = hex(crypto::hmacSha256(secretSigning, toSign));
    return "TC3-HMAC-SHA256 Credential=" + secretId + "/" + scope +
           ", SignedHeaders=content-type;host, Signature=" + signature;
}

std::unique_ptr<SmsSender> makeWebhookSms(const std::string& url, const std::string& secret) {
    return std::make_unique<WebhookSms>(url, secret);
}

std::unique_ptr<SmsSender> makeTencentSms(const TencentSmsSettings& settings, const Clock& clock) {
    return std::make_unique<TencentSms>(settings, clock);
}

} // namespace mireva::service
