#pragma once

#include "accounts/RateLimiter.h"
#include "accounts/SessionCache.h"
#include "core/ConcurrencyLimit.h"
#include "core/Crypto.h"
#include "db/Database.h"
#include "http/Message.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace mireva::service {

class Clock;
class Router;
class SmsSender;

struct AccountSettings {
    std::int64_t smsQuota = 10; // SMS reminders a new account may send
    crypto::PasswordCost passwordCost = crypto::PasswordCost::interactive();
    // A session ends after this long unused; using it pushes its end out again, at most once
    // per sessionRenewalMs.
    std::int64_t sessionLifetimeMs = 30LL * 24 * 3600 * 1000;
    std::int64_t sessionRenewalMs = 24LL * 3600 * 1000;
    // A session checked against the database is trusted this long without asking again; ending
    // it here (sign-out, reset, the sessions-ended hook) forgets it at once.
    std::int64_t sessionCacheMs = 5000;
    std::int64_t codeLifetimeMs = 5 * 60 * 1000;
    int codeTries = 5;
    RateLimits limits;
    // argon2id runs at once; as many more requests wait up to passwordWait for a turn, others
    // are told the service is busy (429). Sign-ins thus never hold every worker thread.
    std::size_t passwordHashes = 1;
    std::chrono::milliseconds passwordWait{10'000};
};

enum class CodePurpose { Register, Login, Reset, NewPhone };

// Accounts, sessions and verification codes. Every method validates its own input and throws
// ApiError with the text the user sees.
class Accounts {
public:
    // A signed-in session: its user and the key its streams are filed under.
    struct Session {
        std::int64_t user = 0;
        std::string key;
    };
    // Told after sessions ended: one session of the user (key), or every one (empty key).
    using SessionsEnded = std::function<void(std::int64_t user, const std::string& key)>;
    // A refusal decided inside a transaction whose writes (counters, code tries) must still commit.
    using Outcome = std::variant<nlohmann::json, ApiError>;
    // Runs in the final transaction of a proven sign-in with the account proven: the answer, or a
    // refusal.
    using Finish = std::function<Outcome(db::Transaction& tx, std::int64_t user)>;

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

    // Sign-ins of another kind (the operator console), proven exactly like the user's own: the
    // same limits, argon2id turns and timing. Every refusal of the proof becomes `refusal` (limits
    // and busy answers stay 429); `finish` decides on the proven account.
    nlohmann::json proveWithPassword(const std::string& phone, const std::string& password, const std::string& address,
                                     const ApiError& refusal, const Finish& finish);
    nlohmann::json proveWithCode(const std::string& phone, const std::string& code, const std::string& address,
                                 const ApiError& refusal, const Finish& finish);

    // The session a bearer token belongs to; NotSignedIn for a missing, unknown or expired token
    // and for an account that was disabled.
    Session session(const std::optional<std::string>& token);
    std::int64_t authenticate(const std::optional<std::string>& token) { return session(token).user; }
    // Ends the token's session: the token is refused from now on.
    void signOut(const std::optional<std::string>& token);
    // Every ending goes through this hook, which first forgets the sessions this instance remembers.
    void onSessionsEnded(SessionsEnded handler);
    // Sessions another instance ended: forgotten here without telling anyone again.
    void forgetSessions(std::int64_t user, const std::string& key) { sessionCache_.forget(user, key); }
    // Ends every session of the account (its streams close through the sessions-ended handler);
    // `alongside` runs in the same transaction with the number ended. Returns that number.
    std::int64_t endSessions(std::int64_t userId,
                             const std::function<void(db::Transaction&, std::int64_t ended)>& alongside = {});

    // A nickname as stored (trimmed), or BadInput with the reason.
    static std::string checkedNickname(const std::string& nickname);

    nlohmann::json profile(std::int64_t userId);
    nlohmann::json setNickname(std::int64_t userId, const std::string& nickname);
    nlohmann::json changePhone(std::int64_t userId, const std::string& middle, const std::string& newPhone,
                               const std::string& newCode, const std::string& address);

    // For other sign-in paths (WeChat): within the caller's transaction.
    std::int64_t findOrCreateWechatUser(db::Transaction& tx, const std::string& wechatId, const std::string& nickname);
    // Forbidden "该账号已被停用，请联系客服" for a disabled account.
    nlohmann::json startSession(db::Transaction& tx, std::int64_t userId);
    // The refusal of a disabled account, if userId is one.
    static std::optional<ApiError> disabledRefusal(db::Transaction& tx, std::int64_t userId);
    static nlohmann::json profileOf(db::Transaction& tx, std::int64_t userId);

    const RateLimiter& limiter() const { return limiter_; }
    ConcurrencyLimit& passwordHashes() { return passwordHashes_; }

private:
    // One try to prove who one is (a password, a code, middle digits) for a phone, counted
    // before it is checked.
    struct Attempt {
        RateLimiter::Count address, phone;
    };
    using Admission = std::variant<Attempt, ApiError>;

    std::string codeHash(CodePurpose purpose, const std::string& phone, const std::string& code) const;
    // Counts the attempt, or refuses it: an address with too many failures is refused; a phone
    // with too many is throttled for addresses that failed, while an address without failures is
    // always heard (a stranger cannot lock the owner out). Refusals keep their count.
    Admission admit(db::Transaction& tx, const std::string& phone, const std::string& address);
    // A successful attempt is no failure: its counts are taken back.
    void succeeded(db::Transaction& tx, const Attempt& attempt);
    nlohmann::json codeSignIn(const std::string& phone, const std::string& code, const std::string& address,
                              const ApiError* refusal, const Finish& finish);
    // A user sign-in's last step: refused for a disabled account, else a new session.
    Finish userSession();
    // A turn to run argon2id. None free in time: the attempt (if any) is taken back, since nothing
    // was tried, and the client is told to come back (429).
    ConcurrencyLimit::Slot hashTurn(const Attempt* attempt);
    // Checks and uses up the code sent to phone for purpose (and account userId, 0 for none). A
    // missing, expired, used-up or wrong code is returned as the refusal, to be thrown once the
    // transaction committed. The try is counted before the comparison.
    std::optional<ApiError> consumeCode(db::Transaction& tx, CodePurpose purpose, const std::string& phone,
                                        const std::string& code, std::int64_t userId);

    db::Database& db_;
    const Clock& clock_;
    SmsSender& sms_;
    AccountSettings settings_;
    RateLimiter limiter_;
    ConcurrencyLimit passwordHashes_;
    std::string codeKey_;
    std::atomic<unsigned> sessionsStarted_{0};
    std::string dummyHash_;
    SessionCache sessionCache_;
    SessionsEnded sessionsEnded_;
};

void addAccountRoutes(Router& router, Accounts& accounts);

} // namespace mireva::service
