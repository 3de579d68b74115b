/*
 * Handles operator console sessions. Sign-in reuses Accounts' password or login-code proof and
 * ends in operatorSession, which requires an operators row and an enabled account; startSession
 * then stores the hash of a random token with an idle expiry. authenticate maps a bearer token
 * back to an operator id on each request. It deletes an expired row and pushes the end forward,
 * writing at most once per RenewalMs. The operator_sessions table is the only shared state, so all
 * instances using the database see the same sessions.
 */
#include "admin/Operators.h"

#include "accounts/Accounts.h"
#include "core/Clock.h"
#include "core/Crypto.h"
#include "http/Fields.h"
#include "http/Router.h"

namespace mireva::service {
namespace {

// The end of a console session in use is written at most this often.
constexpr std::int64_t RenewalMs = 60 * 1000;

// One Forbidden answer for every refused token, so a caller cannot tell a missing token from an
// expired, unknown or revoked one.
ApiError refused() {
    return ApiError(Fault::Forbidden, operator_text::Refused);
}

} // namespace

Operators::Operators(db::Database& database, const Clock& clock, Accounts& accounts, std::int64_t idleMs)
    : db_(database)
    , clock_(clock)
    , accounts_(accounts)
    , idleMs_(idleMs) {}

nlohmann::json Operators::startSession(db::Transaction& tx, std::int64_t userId) {
    const auto now = clock_.nowMs();
    // Each sign-in also prunes every operator's expired rows inside the same transaction.
    tx.execute("DELETE FROM operator_sessions WHERE expires_at <= ?", {now});
    // Only the hash is stored; the plain token leaves once, in this response. authenticate hashes
    // a presented token the same way to find the row.
    const std::string token = crypto::randomToken();
    tx.execute("INSERT INTO operator_sessions (token_hash, operator_id, created_at, expires_at) VALUES (?, ?, ?, ?)",
               {crypto::hashSecret(token), userId, now, now + idleMs_});
    // The row exists because operatorSession, the only caller here, just found this user in the
    // same transaction.
    auto row = tx.one("SELECT phone, nickname FROM users WHERE id = ?", {userId});
    return {{"token", token},
            {"operator", {{"id", userId}, {"phone", row->text(0)}, {"nickname", row->text(1)}}},
            {"expiresAt", now + idleMs_}};
}

Accounts::Finish Operators::operatorSession() {
    // Accounts runs this after the password or code has been proven, inside its transaction, and
    // returns either the error or the session JSON.
    return [this](db::Transaction& tx, std::int64_t user) -> Accounts::Outcome {
        // Checked after the proof, so a missing role costs the same time and counts the same as a
        // wrong password or code.
        if (!tx.one("SELECT o.user_id FROM operators o JOIN users u ON u.id = o.user_id "
                    "WHERE o.user_id = ? AND u.disabled = 0",
                    {user})) {
            return ApiError(Fault::Forbidden, operator_text::BadSignIn);
        }
        return startSession(tx, user);
    };
}

nlohmann::json Operators::signInWithPassword(const std::string& phone, const std::string& password,
                                             const std::string& address) {
    // The error passed in is the one Accounts uses for a wrong proof. Its text is the same
    // BadSignIn that operatorSession returns, so every failure reads alike.
    return accounts_.proveWithPassword(phone, password, address, ApiError(Fault::Forbidden, operator_text::BadSignIn),
                                       operatorSession());
}

nlohmann::json Operators::signInWithCode(const std::string& phone, const std::string& code,
                                         const std::string& address) {
    return accounts_.proveWithCode(phone, code, address, ApiError(Fault::Forbidden, operator_text::BadSignIn),
                                   operatorSession());
}

std::int64_t Operators::authenticate(const std::optional<std::string>& token) {
    // A missing or empty token is refused without touching the database.
    if (!token || token->empty()) throw refused();
    const auto hash = crypto::hashSecret(*token);
    // The role and the account are looked at on every request: a revoked or disabled operator is
    // refused at once, on every instance.
    auto row = db_.read([&](db::Transaction& tx) {
        return tx.one("SELECT s.operator_id, s.expires_at FROM operator_sessions s "
                      "JOIN operators o ON o.user_id = s.operator_id JOIN users u ON u.id = s.operator_id "
                      "WHERE s.token_hash = ? AND u.disabled = 0",
                      {hash});
    });
    if (!row) throw refused();
    const auto now = clock_.nowMs();
    // An end equal to now already counts as expired. The row is removed in its own write before
    // refusing.
    if (row->integer(1) <= now) {
        db_.write(
            [&](db::Transaction& tx) { tx.execute("DELETE FROM operator_sessions WHERE token_hash = ?", {hash}); });
        throw refused();
    }
    const auto renewed = now + idleMs_;
    // With an 8 h idle limit, a session written at t=0 ends at 28,800,000. A request at t=30,000
    // gives a threshold of 28,770,000, below that end, so nothing is written. At t=60,000 the
    // threshold reaches 28,800,000 and the end moves out.
    if (row->integer(1) <= renewed - RenewalMs) {
        db_.write([&](db::Transaction& tx) {
            // The expires_at < ? guard keeps two concurrent requests from moving the end
            // backwards.
            tx.execute("UPDATE operator_sessions SET expires_at = ? WHERE token_hash = ? AND expires_at < ?",
                       {renewed, hash, renewed});
        });
    }
    return row->integer(0);
}

void Operators::signOut(const std::optional<std::string>& token) {
    // Authenticating first refuses bad tokens and guarantees *token is present and non-empty
    // below.
    authenticate(token);
    db_.write([&](db::Transaction& tx) {
        tx.execute("DELETE FROM operator_sessions WHERE token_hash = ?", {crypto::hashSecret(*token)});
    });
}

void Operators::endSessions(db::Transaction& tx, std::int64_t userId) {
    // Works only through the caller's transaction, so the deletion commits or fails with the
    // caller's other changes.
    tx.execute("DELETE FROM operator_sessions WHERE operator_id = ?", {userId});
}

void addOperatorSessionRoutes(Router& router, Operators& operators) {
    router.add("POST", "/admin/session", [&operators](const Request& r) {
        auto body = r.jsonObject();
        const auto phone = textField(body, "phone");
        // When the body carries a code, the code path is taken and no password field is read.
        if (auto code = optionalTextField(body, "code")) {
            return Response::json(operators.signInWithCode(phone, *code, r.clientAddress));
        }
        return Response::json(operators.signInWithPassword(phone, textField(body, "password"), r.clientAddress));
    });
    router.add("DELETE", "/admin/session", [&operators](const Request& r) {
        operators.signOut(r.bearerToken());
        return Response::json({{"success", true}});
    });
}

} // namespace mireva::service
