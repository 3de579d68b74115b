/*
 * Implements accounts, sessions and one-time SMS codes over the database. Each operation validates
 * its input, then runs write transactions that count attempts in the rate limiter, check codes or
 * passwords, and start or end sessions. A refusal decided inside a transaction is returned as an
 * ApiError in an Outcome, so that transaction's counter writes still commit; unwrap throws it
 * after the write returns. Password hashing runs between transactions and only with a turn from
 * passwordHashes_. Session lookups try sessionCache_ first, and every ending goes through
 * sessionsEnded_, which clears that cache before calling the installed handler.
 */
#include "accounts/Accounts.h"

#include "accounts/Validation.h"
#include "core/Clock.h"
#include "core/Utf8.h"
#include "http/Message.h"
#include "sms/SmsSender.h"

#include <spdlog/spdlog.h>

#include <variant>

namespace mireva::service {
namespace {

namespace text {
constexpr const char* BadPhone = "请输入有效的手机号";
constexpr const char* WeakPassword = "密码必须同时包含数字和英文字母，且长度不少于6位";
constexpr const char* NoCode = "请输入验证码";
constexpr const char* CodeMissing = "验证码无效，请重新获取";
constexpr const char* CodeExpired = "验证码已过期，请重新获取";
constexpr const char* CodeExhausted = "验证码错误次数过多，请重新获取";
constexpr const char* CodeWrong = "验证码错误";
constexpr const char* PhoneTaken = "该手机号已注册";
constexpr const char* PhoneUnknown = "该手机号未注册";
constexpr const char* BadLogin = "手机号或密码错误";
constexpr const char* SmsFailed = "短信发送失败，请稍后再试";
constexpr const char* NicknameEmpty = "昵称不能为空";
constexpr const char* NicknameLong = "昵称不能超过20个字符";
constexpr const char* MiddleWrong = "原手机号中间四位不正确";
constexpr const char* NoAccount = "账号不存在";
constexpr const char* TryLater = "尝试次数过多，请稍后再试";
constexpr const char* Disabled = "该账号已被停用，请联系客服";
} // namespace text

// Counted in UTF-8 characters through utf8Length, not bytes: twenty three-byte characters (60
// bytes) still pass.
constexpr long NicknameMax = 20;
// An account's last activity is written at most this often.
constexpr std::int64_t ActivityIntervalMs = 5 * 60 * 1000;

// The name is written to the codes table's purpose column and mixed into the code hash, so
// renaming one makes every outstanding code of that purpose unusable. The final empty string is
// reached only for a value outside the enum.
const char* purposeName(CodePurpose p) {
    switch (p) {
    case CodePurpose::Register: return "register";
    case CodePurpose::Login: return "login";
    case CodePurpose::Reset: return "reset";
    case CodePurpose::NewPhone: return "new-phone";
    }
    return "";
}

// Anything other than the first three purposes falls to the last wording, which is where NewPhone
// lands. The validity period in this text is literal, so changing codeLifetimeMs does not change
// it.
std::string smsText(CodePurpose p, const std::string& code) {
    const char* what = p == CodePurpose::Register ? "注册"
                       : p == CodePurpose::Login  ? "登录"
                       : p == CodePurpose::Reset  ? "重置密码"
                                                  : "绑定手机";
    return std::string("【Mireva】您的") + what + "验证码为" + code + "，5分钟内有效。如非本人操作，请忽略本短信。";
}

using Outcome = Accounts::Outcome;

// Throws the ApiError alternative, else moves out the JSON. It is called on db_.write's result,
// outside the callback, so the refusal leaves only after the writes that counted it.
nlohmann::json unwrap(Outcome outcome) {
    if (auto error = std::get_if<ApiError>(&outcome)) throw *error;
    return std::get<nlohmann::json>(std::move(outcome));
}

// Limiter keys: one kind gives separate counters for a phone and for an address, e.g.
// "fail:phone:<phone>" and "fail:addr:<address>".
std::string phoneBucket(const char* kind, const std::string& phone) {
    return std::string(kind) + ":phone:" + phone;
}
std::string addressBucket(const char* kind, const std::string& address) {
    return std::string(kind) + ":addr:" + address;
}

} // namespace

// settings.passwordHashes is passed twice, as the number of concurrent hashes and as the number
// allowed to wait, with passwordWait as the wait.
Accounts::Accounts(db::Database& database, const Clock& clock, SmsSender& sms, AccountSettings settings)
    : db_(database)
    , clock_(clock)
    , sms_(sms)
    , settings_(settings)
    , limiter_(clock, settings.limits)
    , passwordHashes_(settings.passwordHashes, settings.passwordHashes, settings.passwordWait)
    , sessionCache_(settings.sessionCacheMs, 100'000) {
    // Installs a wrapper with no handler, so sessionsEnded_ is set from the start and always
    // clears the session cache; a later onSessionsEnded replaces it.
    onSessionsEnded({});
    // The key of the code hashes lives in the database, so every instance shares it and no
    // key is built into the program.
    codeKey_ = db_.write([&](db::Transaction& tx) {
        // ON CONFLICT DO NOTHING keeps the first key ever written. Each instance then reads back
        // whichever key won, so instances that start at the same time still agree.
        tx.execute("INSERT INTO service_keys (name, value) VALUES ('code-key', ?) ON CONFLICT (name) DO NOTHING",
                   {crypto::randomToken()});
        return tx.one("SELECT value FROM service_keys WHERE name = 'code-key'")->text(0);
    });
    // Verified against when a phone is unknown, so both answers take the same time.
    dummyHash_ = crypto::hashPassword(crypto::randomToken(), settings_.passwordCost);
}

// The NUL separators keep the fields apart, so purpose, phone and code cannot slide into one
// another to give the same input. The key makes the stored hash depend on codeKey_ as well as the
// six digits.
std::string Accounts::codeHash(CodePurpose purpose, const std::string& phone, const std::string& code) const {
    return crypto::keyedHash(codeKey_, std::string(purposeName(purpose)) + '\0' + phone + '\0' + code);
}

// Columns 3 and 6 may be NULL and become JSON null. A missing user throws NotFound, which leaves
// through the caller's transaction callback.
nlohmann::json Accounts::profileOf(db::Transaction& tx, std::int64_t userId) {
    auto row =
        tx.one("SELECT id, phone, nickname, sms_phone, sms_used, sms_quota, avatar FROM users WHERE id = ?", {userId});
    if (!row) throw ApiError(Fault::NotFound, text::NoAccount);
    auto optional = [&](std::size_t i) -> nlohmann::json {
        return row->isNull(i) ? nlohmann::json(nullptr) : nlohmann::json(row->text(i));
    };
    return {{"id", row->integer(0)},    {"phone", row->text(1)},       {"nickname", row->text(2)},
            {"sms_phone", optional(3)}, {"sms_used", row->integer(4)}, {"sms_quota", row->integer(5)},
            {"avatar", optional(6)}};
}

// A missing row gives no refusal; only a nonzero disabled flag refuses.
std::optional<ApiError> Accounts::disabledRefusal(db::Transaction& tx, std::int64_t userId) {
    auto row = tx.one("SELECT disabled FROM users WHERE id = ?", {userId});
    if (row && row->integer(0) != 0) return ApiError(Fault::Forbidden, text::Disabled);
    return std::nullopt;
}

// Trims first, so a name of only spaces counts as empty. A negative utf8Length is treated as too
// long, so a malformed name gets the length message.
std::string Accounts::checkedNickname(const std::string& nickname) {
    std::string name = trim(nickname);
    if (name.empty()) throw ApiError(Fault::BadInput, text::NicknameEmpty);
    auto length = utf8Length(name);
    if (length < 0 || length > NicknameMax) throw ApiError(Fault::BadInput, text::NicknameLong);
    return name;
}

// Only hashSecret of the token is stored; the plain token appears once in the returned JSON. The
// session starts with a full sessionLifetimeMs and the user is marked active.
nlohmann::json Accounts::startSession(db::Transaction& tx, std::int64_t userId) {
    if (auto refusal = disabledRefusal(tx, userId)) throw *refusal;
    const std::string token = crypto::randomToken();
    const auto now = clock_.nowMs();
    // Every 256th session started by this instance also purges expired sessions and codes. The
    // counter is atomic, so parallel starts still see each multiple only once.
    if (++sessionsStarted_ % 256 == 0) {
        // Now and then, forget what can no longer be used.
        tx.execute("DELETE FROM sessions WHERE expires_at <= ?", {now});
        tx.execute("DELETE FROM codes WHERE expires_at <= ?", {now});
    }
    tx.execute("INSERT INTO sessions (token_hash, user_id, created_at, expires_at) VALUES (?, ?, ?, ?)",
               {crypto::hashSecret(token), userId, now, now + settings_.sessionLifetimeMs});
    tx.execute("UPDATE users SET last_active_at = ? WHERE id = ?", {now, userId});
    return {{"user", profileOf(tx, userId)}, {"token", token}};
}

// Example with failuresPerAddress 10 and failuresPerPhone 5. The 11th counted failure from one
// address is refused at once, before the phone is counted. At a phone's 6th failure, an address
// with an earlier failure gets through only when its add to the "turn" bucket is the first in the
// phoneThrottleMs window. An address with no earlier failure skips the throttle.
Accounts::Admission Accounts::admit(db::Transaction& tx, const std::string& phone, const std::string& address) {
    const auto& l = limiter_.limits();
    // Counted first and decided on the new count: parallel tries cannot all pass a limit.
    Attempt attempt{limiter_.add(tx, addressBucket("fail", address)), {}};
    if (attempt.address.value > l.failuresPerAddress) return ApiError(Fault::TooMany, messages::TooMany);
    attempt.phone = limiter_.add(tx, phoneBucket("fail", phone));
    // True when this address already had a failure that was not taken back before this attempt.
    const bool addressFailed = attempt.address.value > 1;
    if (attempt.phone.value > l.failuresPerPhone && addressFailed &&
        limiter_.add(tx, phoneBucket("turn", phone), l.phoneThrottleMs).value > 1) {
        return ApiError(Fault::TooMany, text::TryLater);
    }
    return attempt;
}

// Takes back exactly the two increments admit made, so a success leaves both failure counters as
// they were before the attempt.
void Accounts::succeeded(db::Transaction& tx, const Attempt& attempt) {
    limiter_.takeBack(tx, attempt.address);
    limiter_.takeBack(tx, attempt.phone);
}

// The slot frees the turn when it goes out of scope, which is why callers hash inside their own
// block. Giving back the attempt needs a new write, because the transaction that counted it has
// already ended.
ConcurrencyLimit::Slot Accounts::hashTurn(const Attempt* attempt) {
    if (auto turn = passwordHashes_.acquire()) return std::move(*turn);
    if (attempt) db_.write([&](db::Transaction& tx) { succeeded(tx, *attempt); });
    throw ApiError(Fault::TooMany, messages::Busy);
}

// The key includes userId, which is 0 for codes tied to no account, so a NewPhone code of one user
// never matches another's.
std::optional<ApiError> Accounts::consumeCode(db::Transaction& tx, CodePurpose purpose, const std::string& phone,
                                              const std::string& code, std::int64_t userId) {
    const db::Params key{std::string(purposeName(purpose)), phone, userId};
    auto row = tx.one("SELECT code_hash, expires_at FROM codes WHERE purpose = ? AND phone = ? AND user_id = ?", key);
    auto remove = [&] {
        tx.execute("DELETE FROM codes WHERE purpose = ? AND phone = ? AND user_id = ?", key);
    };
    if (!row) return ApiError(Fault::BadInput, text::CodeMissing);
    // An expired code is deleted on sight, so later tries get CodeMissing, not CodeExpired.
    if (row->integer(1) <= clock_.nowMs()) {
        remove();
        return ApiError(Fault::BadInput, text::CodeExpired);
    }
    // The try is counted before the comparison, in one statement: parallel tries of one code
    // cannot pass the limit.
    if (tx.execute("UPDATE codes SET tries = tries + 1 WHERE purpose = ? AND phone = ? AND user_id = ? AND tries < ?",
                   {key[0], key[1], key[2], std::int64_t{settings_.codeTries}}) == 0) {
        // Zero rows updated means either a parallel use removed the code since the SELECT, or
        // tries reached codeTries; this second select tells them apart. With codeTries 5, tries 0
        // to 4 each allow one comparison, giving five guesses; the sixth finds 5, deletes the code
        // and answers exhausted.
        if (!tx.one("SELECT tries FROM codes WHERE purpose = ? AND phone = ? AND user_id = ?", key)) {
            return ApiError(Fault::BadInput, text::CodeMissing); // used meanwhile
        }
        remove();
        return ApiError(Fault::BadInput, text::CodeExhausted);
    }
    // A wrong code stays stored with its try counted; the caller must still commit for that count
    // to stick.
    if (!crypto::equalSecrets(row->text(0), codeHash(purpose, phone, code))) {
        return ApiError(Fault::BadInput, text::CodeWrong);
    }
    remove(); // single use
    return std::nullopt;
}

// The code is generated once, before the transaction, and reused for the SMS and for the cleanup
// after a failed send.
void Accounts::sendCode(CodePurpose purpose, const std::string& phone, const std::string& address,
                        std::int64_t userId) {
    if (!isValidPhone(phone)) throw ApiError(Fault::BadInput, text::BadPhone);
    const std::string code = crypto::randomDigits(6);
    const auto& l = limiter_.limits();
    unwrap(db_.write([&](db::Transaction& tx) -> Outcome {
        // The address bucket is hit even when the phone bucket is already over, because hit is
        // called before || is evaluated; both counts grow on every send.
        bool over = limiter_.hit(tx, phoneBucket("code", phone), l.codesPerPhone);
        over = limiter_.hit(tx, addressBucket("code", address), l.codesPerAddress) || over;
        if (over) return ApiError(Fault::TooMany, messages::TooMany);
        // NewPhone codes skip the existence check, since the number is bound to the signed-in
        // account, not looked up as an account phone.
        if (purpose != CodePurpose::NewPhone) {
            bool exists = tx.one("SELECT id FROM users WHERE phone = ?", {phone}).has_value();
            // Register needs the phone free; Login and Reset need it taken. This answer tells the
            // client whether a phone has an account, at the cost of a counted send.
            if (purpose == CodePurpose::Register && exists) return ApiError(Fault::Conflict, text::PhoneTaken);
            if (purpose != CodePurpose::Register && !exists) return ApiError(Fault::NotFound, text::PhoneUnknown);
        }
        // A new code replaces the previous one of the same purpose, phone and account (a new-phone
        // code of one account never replaces another account's).
        tx.execute(
            "INSERT INTO codes (purpose, phone, user_id, code_hash, expires_at, tries) VALUES (?, ?, ?, ?, ?, 0) "
            "ON CONFLICT (purpose, phone, user_id) DO UPDATE SET code_hash = excluded.code_hash, "
            "expires_at = excluded.expires_at, tries = 0",
            {purposeName(purpose), phone, userId, codeHash(purpose, phone, code),
             clock_.nowMs() + settings_.codeLifetimeMs});
        // An empty JSON value only marks success for unwrap.
        return nlohmann::json();
    }));
    try {
        sms_.send({phone, smsText(purpose, code), "code", {code, "5"}});
    } catch (const std::exception& e) {
        spdlog::error("sending a {} code failed: {}", purposeName(purpose), e.what());
        // A code that never arrived must not stay usable.
        db_.write([&](db::Transaction& tx) {
            // Deletes only while the stored hash is still this code's, so a newer code sent
            // meanwhile for the same key stays usable.
            tx.execute("DELETE FROM codes WHERE purpose = ? AND phone = ? AND user_id = ? AND code_hash = ?",
                       {purposeName(purpose), phone, userId, codeHash(purpose, phone, code)});
        });
        throw ApiError(Fault::Upstream, text::SmsFailed);
    }
}

// Checks run cheapest first: input, then registration and failure counts, then the hash with a
// turn, then a final transaction that counts the registration, consumes the code and creates the
// account.
nlohmann::json Accounts::registerAccount(const std::string& phone, const std::string& password,
                                         const std::optional<std::string>& nickname, const std::string& code,
                                         const std::string& address) {
    if (!isValidPhone(phone)) throw ApiError(Fault::BadInput, text::BadPhone);
    if (!isAcceptablePassword(password)) throw ApiError(Fault::BadInput, text::WeakPassword);
    if (code.empty()) throw ApiError(Fault::BadInput, text::NoCode);
    std::string name = nickname ? trim(*nickname) : std::string();
    // The default nickname takes the phone from its eighth character on, e.g. the last four digits
    // of an 11-digit phone; isValidPhone above is relied on for that length.
    if (name.empty()) name = "用户" + phone.substr(7);
    if (utf8Length(name) < 0 || utf8Length(name) > NicknameMax) throw ApiError(Fault::BadInput, text::NicknameLong);
    const auto& l = limiter_.limits();
    const auto registrations = addressBucket("register", address);
    // Everything that can refuse without the password is decided before it is hashed; a taken
    // phone counts in the address's registration window, so probing phones is limited too.
    const auto admitted = db_.write([&](db::Transaction& tx) -> Admission {
        // reached only reads the registration count here; only a taken phone adds to it in this
        // transaction.
        if (limiter_.reached(tx, registrations, l.registrationsPerAddress)) {
            return ApiError(Fault::TooMany, messages::TooMany);
        }
        if (tx.one("SELECT id FROM users WHERE phone = ?", {phone})) {
            if (limiter_.hit(tx, registrations, l.registrationsPerAddress)) {
                return ApiError(Fault::TooMany, messages::TooMany);
            }
            return ApiError(Fault::Conflict, text::PhoneTaken);
        }
        return admit(tx, phone, address);
    });
    if (auto error = std::get_if<ApiError>(&admitted)) throw *error;
    const auto& attempt = std::get<Attempt>(admitted);
    std::string hash;
    {
        // The hash is computed outside any transaction, so no database lock is held during
        // argon2id.
        auto turn = hashTurn(&attempt);
        hash = crypto::hashPassword(password, settings_.passwordCost);
    }
    try {
        return unwrap(db_.write([&](db::Transaction& tx) -> Outcome {
            // The registration is counted only now and decided on the new count; the reached check
            // above was an early refusal that parallel requests could all pass.
            const auto registered = limiter_.add(tx, registrations);
            if (registered.value > l.registrationsPerAddress) return ApiError(Fault::TooMany, messages::TooMany);
            // Checked again because another registration of the phone may have finished while this
            // one hashed.
            if (tx.one("SELECT id FROM users WHERE phone = ?", {phone}))
                return ApiError(Fault::Conflict, text::PhoneTaken);
            if (auto refusal = consumeCode(tx, CodePurpose::Register, phone, code, 0)) {
                limiter_.takeBack(tx, registered); // a wrong code registers nobody; it counts as a failure
                return *refusal;
            }
            // The code was right, so the failure counts are taken back before the account is
            // created.
            succeeded(tx, attempt);
            auto id = tx.one("INSERT INTO users (phone, password_hash, nickname, sms_quota, created_at) "
                             "VALUES (?, ?, ?, ?, ?) RETURNING id",
                             {phone, hash, name, settings_.smsQuota, clock_.nowMs()})
                          ->integer(0);
            // A fresh account is not disabled, so startSession's own disabled check passes here.
            return startSession(tx, id);
        }));
    } catch (const db::ConstraintError&) {
        // Two registrations of one phone raced; the other one won.
        throw ApiError(Fault::Conflict, text::PhoneTaken);
    }
}

// Returns the refusal as an Outcome so it commits with the attempt's counts; startSession would
// throw it instead.
Accounts::Finish Accounts::userSession() {
    return [this](db::Transaction& tx, std::int64_t user) -> Outcome {
        if (auto refusal = disabledRefusal(tx, user)) return *refusal;
        return startSession(tx, user);
    };
}

nlohmann::json Accounts::loginWithPassword(const std::string& phone, const std::string& password,
                                           const std::string& address) {
    return proveWithPassword(phone, password, address, ApiError(Fault::NotSignedIn, text::BadLogin), userSession());
}

// Three steps: admit and fetch the stored hash in one transaction, verify outside any transaction
// with a hash turn, then finish in a second transaction.
nlohmann::json Accounts::proveWithPassword(const std::string& phone, const std::string& password,
                                           const std::string& address, const ApiError& refusal, const Finish& finish) {
    if (!isValidPhone(phone)) throw ApiError(Fault::BadInput, text::BadPhone);
    struct Admitted {
        Attempt attempt;
        std::optional<db::Row> stored;
    };
    const auto admitted = db_.write([&](db::Transaction& tx) -> std::variant<Admitted, ApiError> {
        auto admission = admit(tx, phone, address);
        if (auto error = std::get_if<ApiError>(&admission)) return *error;
        return Admitted{std::get<Attempt>(admission),
                        tx.one("SELECT id, password_hash FROM users WHERE phone = ?", {phone})};
    });
    if (auto error = std::get_if<ApiError>(&admitted)) throw *error;
    const auto& attempt = std::get<Admitted>(admitted).attempt;
    const auto& stored = std::get<Admitted>(admitted).stored;
    bool ok = false;
    {
        auto turn = hashTurn(&attempt);
        // A NULL password_hash, as in accounts made by findOrCreateWechatUser, takes the dummy
        // path and is always refused.
        if (stored && !stored->isNull(1)) {
            // A password over 4096 bytes is false without being verified.
            ok = password.size() <= 4096 && crypto::verifyPassword(password, stored->text(1));
        } else {
            // An unknown phone takes as long as a wrong password.
            crypto::verifyPassword(password.substr(0, 4096), dummyHash_);
        }
    }
    return unwrap(db_.write([&](db::Transaction& tx) -> Outcome {
        if (!ok) return refusal; // the attempt stays counted
        // stored is present here, since ok is true only when the stored row had a hash.
        auto outcome = finish(tx, stored->integer(0));
        // A refusal after the proof (a disabled account, a missing role) stays counted too.
        if (std::holds_alternative<nlohmann::json>(outcome)) succeeded(tx, attempt);
        return outcome;
    }));
}

nlohmann::json Accounts::loginWithCode(const std::string& phone, const std::string& code, const std::string& address) {
    return codeSignIn(phone, code, address, nullptr, userSession());
}

nlohmann::json Accounts::proveWithCode(const std::string& phone, const std::string& code, const std::string& address,
                                       const ApiError& refusal, const Finish& finish) {
    return codeSignIn(phone, code, address, &refusal, finish);
}

// refusal null is the user path: the code or unknown-phone error is returned as is. A non-null
// refusal replaces both. No hashing is needed, so admission, code and finish share one
// transaction.
nlohmann::json Accounts::codeSignIn(const std::string& phone, const std::string& code, const std::string& address,
                                    const ApiError* refusal, const Finish& finish) {
    if (!isValidPhone(phone)) throw ApiError(Fault::BadInput, text::BadPhone);
    if (code.empty()) throw ApiError(Fault::BadInput, text::NoCode);
    return unwrap(db_.write([&](db::Transaction& tx) -> Outcome {
        auto admission = admit(tx, phone, address);
        if (auto error = std::get_if<ApiError>(&admission)) return *error;
        // The code is consumed before the account is looked up, so the attempt stays counted
        // whenever the code is wrong.
        if (auto wrong = consumeCode(tx, CodePurpose::Login, phone, code, 0)) return refusal ? *refusal : *wrong;
        auto user = tx.one("SELECT id FROM users WHERE phone = ?", {phone});
        if (!user) return refusal ? *refusal : ApiError(Fault::NotFound, text::PhoneUnknown);
        auto outcome = finish(tx, user->integer(0));
        if (std::holds_alternative<nlohmann::json>(outcome)) succeeded(tx, std::get<Attempt>(admission));
        return outcome;
    }));
}

// Order: admit, hash the new password with a turn, then consume the code and write the hash in a
// second transaction.
void Accounts::resetPassword(const std::string& phone, const std::string& code, const std::string& newPassword,
                             const std::string& address) {
    if (!isValidPhone(phone)) throw ApiError(Fault::BadInput, text::BadPhone);
    if (code.empty()) throw ApiError(Fault::BadInput, text::NoCode);
    if (!isAcceptablePassword(newPassword)) throw ApiError(Fault::BadInput, text::WeakPassword);
    const auto admission = db_.write([&](db::Transaction& tx) { return admit(tx, phone, address); });
    if (auto error = std::get_if<ApiError>(&admission)) throw *error;
    const auto& attempt = std::get<Attempt>(admission);
    std::string hash;
    {
        auto turn = hashTurn(&attempt);
        hash = crypto::hashPassword(newPassword, settings_.passwordCost);
    }
    const auto user = unwrap(db_.write([&](db::Transaction& tx) -> Outcome {
        if (auto refusal = consumeCode(tx, CodePurpose::Reset, phone, code, 0)) return *refusal;
        auto user = tx.one("SELECT id FROM users WHERE phone = ?", {phone});
        if (!user) return ApiError(Fault::NotFound, text::PhoneUnknown);
        succeeded(tx, attempt);
        tx.execute("UPDATE users SET password_hash = ? WHERE id = ?", {hash, user->integer(0)});
        // Every session of the account is deleted with the password change, in the same
        // transaction.
        tx.execute("DELETE FROM sessions WHERE user_id = ?", {user->integer(0)});
        return user->integer(0);
    }));
    // unwrap returns the user id as a JSON integer. The empty key tells the hook that all of the
    // user's sessions ended.
    if (sessionsEnded_) sessionsEnded_(user.get<std::int64_t>(), {});
}

// The cache is forgotten before the handler runs; an empty handler still keeps that step.
void Accounts::onSessionsEnded(SessionsEnded handler) {
    sessionsEnded_ = [this, handler = std::move(handler)](std::int64_t user, const std::string& key) {
        sessionCache_.forget(user, key);
        if (handler) handler(user, key);
    };
}

// Example with a 30-day lifetime and 1-day renewal: renewed is now plus 30 days, and renewal is
// due once expiresAt is at most now plus 29 days, i.e. a day after the last renewal. A cached
// entry is used only while unexpired and not yet due.
Accounts::Session Accounts::session(const std::optional<std::string>& token) {
    if (!token || token->empty()) throw ApiError(Fault::NotSignedIn, messages::NotSignedIn);
    const auto hash = crypto::hashSecret(*token);
    const auto now = clock_.nowMs();
    // A session in use stays alive: its end moves to a full idle lifetime from now, written at
    // most once per renewal interval so that busy clients do not write on every request.
    const auto renewed = now + settings_.sessionLifetimeMs;
    const auto renewalDue = [&](std::int64_t expiresAt) {
        return expiresAt <= renewed - settings_.sessionRenewalMs;
    };
    if (auto known = sessionCache_.find(hash, now); known && known->expiresAt > now && !renewalDue(known->expiresAt)) {
        return {known->user, hash};
    }
    // Taken before the database read and handed to put with the row read after it.
    const auto generation = sessionCache_.generation();
    auto row = db_.read([&](db::Transaction& tx) {
        return tx.one("SELECT s.user_id, s.expires_at, u.disabled, u.last_active_at FROM sessions s "
                      "JOIN users u ON u.id = s.user_id WHERE s.token_hash = ?",
                      {hash});
    });
    // A disabled account's sessions are ended; one started in the same moment is refused here.
    if (!row || row->integer(2) != 0) throw ApiError(Fault::NotSignedIn, messages::SessionExpired);
    // An expired session is deleted here as well as by the purge in startSession.
    auto expiresAt = row->integer(1);
    if (expiresAt <= now) {
        db_.write([&](db::Transaction& tx) { tx.execute("DELETE FROM sessions WHERE token_hash = ?", {hash}); });
        throw ApiError(Fault::NotSignedIn, messages::SessionExpired);
    }
    const bool renew = renewalDue(expiresAt);
    // The account's last activity, for the operators' figures: written at most once per interval.
    const bool active = row->isNull(3) || row->integer(3) <= now - ActivityIntervalMs;
    if (renew || active) {
        db_.write([&](db::Transaction& tx) {
            if (renew) {
                // The expires_at < renewed guard keeps a parallel request's later end from being
                // pulled back.
                tx.execute("UPDATE sessions SET expires_at = ? WHERE token_hash = ? AND expires_at < ?",
                           {renewed, hash, renewed});
            }
            if (active) tx.execute("UPDATE users SET last_active_at = ? WHERE id = ?", {now, row->integer(0)});
        });
        if (renew) expiresAt = renewed;
    }
    // The cached end is the renewed one, so the next request within sessionRenewalMs can skip the
    // database.
    sessionCache_.put(hash, {row->integer(0), expiresAt}, now, generation);
    return {row->integer(0), hash};
}

// session() rejects a bad token before anything is deleted, and the hook gets this session's key
// alone.
void Accounts::signOut(const std::optional<std::string>& token) {
    const auto ended = session(token);
    db_.write([&](db::Transaction& tx) { tx.execute("DELETE FROM sessions WHERE token_hash = ?", {ended.key}); });
    if (sessionsEnded_) sessionsEnded_(ended.user, ended.key);
}

// alongside runs after the delete, inside the same transaction, with the number of sessions
// removed; the hook fires after the write with an empty key.
std::int64_t Accounts::endSessions(std::int64_t userId,
                                   const std::function<void(db::Transaction&, std::int64_t)>& alongside) {
    const auto ended = db_.write([&](db::Transaction& tx) {
        const auto n = tx.execute("DELETE FROM sessions WHERE user_id = ?", {userId});
        if (alongside) alongside(tx, n);
        return n;
    });
    if (sessionsEnded_) sessionsEnded_(userId, {});
    return ended;
}

nlohmann::json Accounts::profile(std::int64_t userId) {
    return db_.read([&](db::Transaction& tx) { return profileOf(tx, userId); });
}

// checkedNickname throws before any write, so an unusable name changes nothing.
nlohmann::json Accounts::setNickname(std::int64_t userId, const std::string& nickname) {
    const std::string name = checkedNickname(nickname);
    return db_.write([&](db::Transaction& tx) {
        tx.execute("UPDATE users SET nickname = ? WHERE id = ?", {name, userId});
        return profileOf(tx, userId);
    });
}

// Admission is keyed on the account's phone, not the new one, so failed middle digits and codes
// count against the account.
nlohmann::json Accounts::changePhone(std::int64_t userId, const std::string& middle, const std::string& newPhone,
                                     const std::string& newCode, const std::string& address) {
    if (!isValidPhone(newPhone)) throw ApiError(Fault::BadInput, text::BadPhone);
    if (newCode.empty()) throw ApiError(Fault::BadInput, text::NoCode);
    return unwrap(db_.write([&](db::Transaction& tx) -> Outcome {
        auto account = tx.one("SELECT phone, sms_phone FROM users WHERE id = ?", {userId});
        if (!account) return ApiError(Fault::NotSignedIn, messages::SessionExpired);
        const std::string accountPhone = account->text(0);
        auto admission = admit(tx, accountPhone, address);
        if (auto error = std::get_if<ApiError>(&admission)) return *error;
        // The phone that receives reminders now: the SMS phone, else the account phone unless it
        // is a WeChat placeholder.
        std::string current = account->text(1);
        // A placeholder account phone such as the wx_-prefixed ones fails isValidPhone, so current
        // stays empty and the middle-digit check is skipped.
        if (current.empty() && isValidPhone(accountPhone)) current = accountPhone;
        if (!current.empty() && !crypto::equalSecrets(middleDigits(current), middle)) {
            return ApiError(Fault::Forbidden, text::MiddleWrong);
        }
        // The code must have been sent to newPhone for this same userId.
        if (auto refusal = consumeCode(tx, CodePurpose::NewPhone, newPhone, newCode, userId)) return *refusal;
        succeeded(tx, std::get<Attempt>(admission));
        // Only sms_phone changes; the account phone used for sign-in stays as it was.
        tx.execute("UPDATE users SET sms_phone = ? WHERE id = ?", {newPhone, userId});
        return profileOf(tx, userId);
    }));
}

// Returns the existing account for wechatId, else inserts one whose phone is "wx_" plus the id and
// which has no password hash. An empty, malformed or too-long nickname falls back to a fixed
// default.
std::int64_t Accounts::findOrCreateWechatUser(db::Transaction& tx, const std::string& wechatId,
                                              const std::string& nickname) {
    if (auto row = tx.one("SELECT id FROM users WHERE wechat_id = ?", {wechatId})) return row->integer(0);
    std::string name = trim(nickname);
    if (name.empty() || utf8Length(name) < 0 || utf8Length(name) > NicknameMax) name = "微信用户";
    return tx
        .one("INSERT INTO users (phone, nickname, sms_quota, wechat_id, created_at) VALUES (?, ?, ?, ?, ?) "
             "RETURNING id",
             {"wx_" + wechatId, name, settings_.smsQuota, wechatId, clock_.nowMs()})
        ->integer(0);
}

} // namespace mireva::service
