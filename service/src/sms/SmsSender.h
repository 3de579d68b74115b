#pragma once

#include <memory>
#include <string>
#include <vector>

namespace mireva::service {

class Clock;

// One text message. Providers that only send registered templates use templateName and params;
// the others send text.
struct SmsMessage {
    std::string phone;
    std::string text;
    std::string templateName; // "code" for verification codes, "reminder" for task reminders
    std::vector<std::string> params;
};

class SmsSender {
public:
    virtual ~SmsSender() = default;
    // Throws std::runtime_error when the message was not accepted for delivery.
    virtual void send(const SmsMessage& message) = 0;
};

struct TencentSmsSettings {
    std::string secretId;
    std::string secretKey;
    std::string appId;            // SmsSdkAppId
    std::string signName;         // the approved signature
    std::string codeTemplate;     // template id with parameters {1} code and {2} minutes
    std::string reminderTemplate; // template id of task reminders, parameter {1} the task's text
    std::string region = "ap-guangzhou";
    std::string endpoint = "https://sms.tencentcloudapi.com/";
};

struct SmsSettings {
    std::string backend; // dev, webhook, tencent: always chosen, never a default
    std::string outbox = "sms-outbox.jsonl";
    std::string webhookUrl;
    std::string webhookSecret;
    TencentSmsSettings tencent;
};

// Appends one JSON object per line to a file: the phone of a developer machine.
std::unique_ptr<SmsSender> makeDevOutbox(const std::string& path, const Clock& clock);
// POSTs {"phone","text","template","params"} as JSON, with "Authorization: Bearer SECRET" when set.
std::unique_ptr<SmsSender> makeWebhookSms(const std::string& url, const std::string& secret);
// Tencent Cloud SMS (API 3.0, SendSms), signed with TC3-HMAC-SHA256.
std::unique_ptr<SmsSender> makeTencentSms(const TencentSmsSettings& settings, const Clock& clock);

std::unique_ptr<SmsSender> makeSmsSender(const SmsSettings& settings, const Clock& clock);

// The TC3-HMAC-SHA256 Authorization header value of one request.
std::string tencentAuthorization(const std::string& secretId, const std::string& secretKey, const std::string& service,
                                 const std::string& host, const std::string& payload, long long timestamp);

} // namespace mireva::service
