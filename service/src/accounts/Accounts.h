#pragma once

#include "accounts/RateLimiter.h"
#include "core/Crypto.h"
#include "db/Database.h"
#include "http/Message.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace mireva::service {

class Clock;
class Router;
class SmsSender;

struct AccountSettings {
    std::int64_t smsQuota = 10; // SMS reminders a new account may send
    crypto::PasswordCost passwordCost = crypto::PasswordCost::interactive();
    std::int64_t sessionLifetimeMs = 30LL * 24 * 3600 * 1000;
    std::int64_t codeLifetimeMs = 5 * 60 * 1000;
    int codeTries = 5;
    RateLimits limits;
};

enum class CodePurpose { Register, Login, Reset, NewPhone };

// Accounts, sessions and verification codes. Every method validates its own input and throws
// ApiError with the text the user sees.
class Accounts {
public:
    Accounts(db::Database& database, const Clock& clock, SmsSender& sms, AccountSettings settings);

    // {"user": profile, "token": token}
    nlohmann::json registerAccount(const std::string& phone, const std::string& password,
                                   const std::optional<std::string>& nickname, const std::string& code,
                                   const std::string& address);
    void sendCode(CodePurpose purpose, const std::string& phone, const std::string& address, std::int64_t userId = 0);
    nlohmann::json loginWithPassword(const std::string& phone, const std::string& password, const std::string& address);
    nlohmann::json loginWithCode(const std::string& phone, const std::string& code, const std::string& address);
    // Also ends every session of the account.
    void resetPassword(const std::string& phone, const std::string& code, const std::string& newPassword,
                       const std::string& address);

    // The user a bearer token belongs to; NotSignedIn for a missing, unknown or expired token.
    std::int64_t authenticate(const std::optional<std::string>& token);

    nlohmann::json profile(std::int64_t userId);
    nlohmann::json setNickname(std::int64_t userId, const std::string& nickname);
    nlohmann::json changePhone(std::int64_t userId, const std::string& middle, const std::string& newPhone,
                               const std::string& newCode, const std::string& address);

    // For other sign-in paths (WeChat): within the caller's transaction.
    std::int64_t findOrCreateWechatUser(db::Transaction& tx, const std::string& wechatId, const std::string& nickname);
    nlohmann::json startSession(db::Transaction& tx, std::int64_t userId);
    static nlohmann::json profileOf(db::Transaction& tx, std::int64_t userId);

    const RateLimiter& limiter() const { return limiter_; }

private:
    std::string codeHash(CodePurpose purpose, const std::string& phone, const std::string& code) const;
    // Checks and uses up the code sent to phone for purpose (and for userId, when not 0). A
    // missing, expired, used-up or wrong code counts as a failure of accountPhone and address and
    // is returned as the refusal, to be thrown once the transaction committed.
    std::optional<ApiError> consumeCode(db::Transaction& tx, CodePurpose purpose, const std::string& phone,
                                        const std::string& code, std::int64_t userId, const std::string& accountPhone,
                                        const std::string& address);
    void refuseWhenBlocked(const std::string& phone, const std::string& address);
    void countFailure(db::Transaction& tx, const std::string& phone, const std::string& address);

    db::Database& db_;
    const Clock& clock_;
    SmsSender& sms_;
    AccountSettings settings_;
    RateLimiter limiter_;
    std::string codeKey_;
    std::atomic<unsigned> sessionsStarted_{0};
    std::string dummyHash_;
};

void addAccountRoutes(Router& router, Accounts& accounts);

} // namespace mireva::service
