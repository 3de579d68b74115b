#pragma once

#include "accounts/Accounts.h"
#include "db/Database.h"
#include "http/Message.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace mireva::service {

class Clock;

namespace operator_text {
// One answer whether the password, the code or the role is wrong.
inline constexpr const char* BadSignIn = "账号或密码错误，或该账号不是运营人员";
// Any token that is not a live operator session.
inline constexpr const char* Refused = "请以运营人员身份登录";
} // namespace operator_text

// Console sessions of operators: a kind of their own, stored hashed in operator_sessions, never
// accepted where a user session is expected (nor the other way round). The role itself is granted
// from the command line only (OperatorCli).
class Operators {
public:
    static constexpr std::int64_t DefaultIdleMs = 8LL * 3600 * 1000;

    Operators(db::Database& database, const Clock& clock, Accounts& accounts, std::int64_t idleMs = DefaultIdleMs);

    // {"token","operator":{"id","phone","nickname"},"expiresAt"}; proven like a user sign-in
    // (password, or a login code), Forbidden BadSignIn for a wrong proof or a missing role.
    nlohmann::json signInWithPassword(const std::string& phone, const std::string& password,
                                      const std::string& address);
    nlohmann::json signInWithCode(const std::string& phone, const std::string& code, const std::string& address);

    // The operator a console token belongs to. Forbidden for a missing, unknown, expired token, a
    // revoked role or a disabled account; each use moves the session's end a full idle limit out.
    std::int64_t authenticate(const std::optional<std::string>& token);
    void signOut(const std::optional<std::string>& token);

    // Within the caller's transaction: ends every console session of the account.
    static void endSessions(db::Transaction& tx, std::int64_t userId);

private:
    nlohmann::json startSession(db::Transaction& tx, std::int64_t userId);
    // A proven sign-in's last step: refused without the role or for a disabled account.
    Accounts::Finish operatorSession();

    db::Database& db_;
    const Clock& clock_;
    Accounts& accounts_;
    std::int64_t idleMs_;
};

void addOperatorSessionRoutes(class Router& router, Operators& operators);

} // namespace mireva::service
