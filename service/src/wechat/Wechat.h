#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace mireva::service {

class Accounts;
class Clock;
class Router;
namespace db {
class Database;
}

struct WechatSettings {
    std::string mode; // dev: a local stand-in for the provider; live: WeChat itself (always chosen)
    std::string appId;
    std::string appSecret;
    // The service's public address (scheme, host, port), used for the callback and the dev page.
    std::string publicUrl;
    std::string authorizeUrl = "https://open.weixin.qq.com/connect/qrconnect";
    std::string apiUrl = "https://api.weixin.qq.com";
    std::int64_t sessionLifetimeMs = 180'000;
};

struct WechatIdentity {
    std::string id; // unionid when given, else openid
    std::string nickname;
};

// The OAuth2 provider: where the QR page is, and how a code becomes an identity.
class WechatProvider {
public:
    virtual ~WechatProvider() = default;
    virtual std::string authorizeUrl(const std::string& state) const = 0;
    // Throws std::runtime_error when the code is refused or the provider cannot be reached.
    virtual WechatIdentity exchange(const std::string& code) = 0;
};

// Talks to the provider's API addresses over HTTPS (libcurl).
std::unique_ptr<WechatProvider> makeLiveWechat(const WechatSettings& settings);

// Serves its own QR page with a button that completes the flow on this machine.
class DevWechat final : public WechatProvider {
public:
    DevWechat(const WechatSettings& settings, const Clock& clock)
        : settings_(settings)
        , clock_(clock) {}
    std::string authorizeUrl(const std::string& state) const override;
    WechatIdentity exchange(const std::string& code) override;
    // The page's button lands here: issues a one-time code for the chosen name.
    std::string issueCode(const std::string& name);
    void addRoutes(Router& router);

private:
    struct Grant {
        std::string name;
        std::int64_t expiresAt;
    };
    WechatSettings settings_;
    const Clock& clock_;
    std::mutex mutex_;
    std::map<std::string, Grant> grants_;
};

// QR sign-in sessions: started by the client, completed by the provider's callback, collected
// by the client's poll.
class WechatLogin {
public:
    WechatLogin(db::Database& db, const Clock& clock, Accounts& accounts, WechatProvider& provider,
                WechatSettings settings);

    nlohmann::json start(const std::string& address);
    nlohmann::json poll(const std::string& sessionId);
    // Returns the HTML the browser frame shows.
    std::string complete(const std::string& code, const std::string& state, int& status);

private:
    db::Database& db_;
    const Clock& clock_;
    Accounts& accounts_;
    WechatProvider& provider_;
    WechatSettings settings_;
};

void addWechatRoutes(Router& router, WechatLogin& login);

} // namespace mireva::service
