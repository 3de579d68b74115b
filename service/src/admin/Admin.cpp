/*
 * Serves the operator console from the database: service figures, a paged and searchable account
 * list, one account's full record, audited edits, and ending an account's sessions. Each edit
 * writes its audit_log rows in the same write transaction as the change, and edit answers with a
 * fresh record read after the commit. RecordingSms wraps another SmsSender and adds each send's
 * success or failure to a per-local-day row in sms_daily, which stats reads back.
 */
#include "admin/Admin.h"

#include "accounts/Accounts.h"
#include "accounts/Validation.h"
#include "admin/Operators.h"
#include "core/Clock.h"
#include "events/EventHub.h"
#include "http/Fields.h"
#include "http/Message.h"
#include "sms/SmsSender.h"

#include <cctype>
#include <map>

namespace mireva::service {
namespace {

using nlohmann::json;

// Used both for stepping back whole days from local noon and for the rolling activity windows.
constexpr std::int64_t DayMs = 24LL * 3600 * 1000;
// Audit rows shown with a record, newest first.
constexpr std::int64_t AuditShown = 200;

namespace text {
constexpr const char* NoUser = "该用户不存在";
constexpr const char* BadQuota = "短信额度必须是0到100000之间的整数";
} // namespace text

// SQL NULL becomes JSON null, so absent values reach the console as null rather than as zero.
json optionalInteger(const db::Row& row, std::size_t i) {
    return row.isNull(i) ? json(nullptr) : json(row.integer(i));
}
json optionalText(const db::Row& row, std::size_t i) {
    return row.isNull(i) ? json(nullptr) : json(row.text(i));
}
// A WeChat account's placeholder is its WeChat identity, not a phone: shown as none.
json phoneOf(const db::Row& row, std::size_t i) {
    const auto phone = row.text(i);
    // rfind from position 0 is a prefix test: it matches only at the start.
    return phone.rfind("wx_", 0) == 0 ? json(nullptr) : json(phone);
}

// A LIKE pattern that finds text anywhere, with the pattern's own characters taken literally.
std::string containsPattern(const std::string& text) {
    // Each backslash, percent or underscore gets a backslash in front, to match the ESCAPE '\\'
    // clause in users. Each byte is lowercased to match LOWER(nickname). For example, "A_b"
    // becomes "%a\_b%".
    std::string out = "%";
    for (char c : text) {
        if (c == '\\' || c == '%' || c == '_') out += '\\';
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out + "%";
}

// Old and new values are stored as text, so callers convert numbers and booleans first.
void audit(db::Transaction& tx, std::int64_t at, std::int64_t operatorId, std::int64_t userId, const char* field,
           const std::string& oldValue, const std::string& newValue) {
    // Runs in the caller's transaction, so the audit row commits or rolls back together with the
    // change it records.
    tx.execute(
        "INSERT INTO audit_log (at, operator_id, user_id, field, old_value, new_value) VALUES (?, ?, ?, ?, ?, ?)",
        {at, operatorId, userId, std::string(field), oldValue, newValue});
}

const char* boolText(bool b) {
    return b ? "true" : "false";
}

class RecordingSms : public SmsSender {
public:
    RecordingSms(std::unique_ptr<SmsSender> inner, db::Database& database, const Clock& clock, TimeZone timeZone)
        : inner_(std::move(inner))
        , db_(database)
        , clock_(clock)
        , timeZone_(std::move(timeZone)) {}

    void send(const SmsMessage& message) override {
        try {
            // A failed send is counted and its exception rethrown unchanged. Success is counted
            // only after send returns.
            inner_->send(message);
        } catch (...) {
            count(false);
            throw;
        }
        count(true);
    }

private:
    void count(bool sent) {
        try {
            // Opens its own write transaction, apart from whatever the caller is doing.
            db_.write([&](db::Transaction& tx) {
                tx.execute(
                    "INSERT INTO sms_daily (day, sent, failed) VALUES (?, ?, ?) ON CONFLICT (day) DO UPDATE "
                    "SET sent = sms_daily.sent + excluded.sent, failed = sms_daily.failed + excluded.failed",
                    {timeZone_.localDate(clock_.nowMs()), std::int64_t{sent ? 1 : 0}, std::int64_t{sent ? 0 : 1}});
            });
        } catch (const std::exception&) {
            // The figure misses one message; the message itself went (or failed) as told.
            db::countError();
        }
    }

    std::unique_ptr<SmsSender> inner_;
    db::Database& db_;
    const Clock& clock_;
    TimeZone timeZone_;
};

} // namespace

std::unique_ptr<SmsSender> recordingSms(std::unique_ptr<SmsSender> inner, db::Database& database, const Clock& clock,
                                        TimeZone timeZone) {
    return std::make_unique<RecordingSms>(std::move(inner), database, clock, std::move(timeZone));
}

std::vector<std::string> lastDays(const TimeZone& timeZone, std::int64_t nowMs, int count) {
    // Stepping from local noon keeps clear of days that are not 24 hours long.
    const auto noon = timeZone.localMs(timeZone.localDate(nowMs), 12);
    std::vector<std::string> days;
    // back runs from count - 1 down to 0, so the list is oldest first and ends with today. With
    // count 30, the first entry is 29 days back.
    for (int back = count - 1; back >= 0; --back) days.push_back(timeZone.localDate(noon - back * DayMs));
    return days;
}

Admin::Admin(db::Database& database, const Clock& clock, Accounts& accounts, EventHub& events, TimeZone timeZone)
    : db_(database)
    , clock_(clock)
    , accounts_(accounts)
    , events_(events)
    , timeZone_(std::move(timeZone)) {}

json Admin::stats() {
    const auto now = clock_.nowMs();
    const auto days = lastDays(timeZone_, now);
    // The date after the last day, needed only as the end bound of the last day's range.
    const auto tomorrow = timeZone_.localDate(timeZone_.localMs(days.back(), 12) + DayMs);
    return db_.read([&](db::Transaction& tx) {
        auto count = [&](const char* sql, const db::Params& params = {}) {
            // COUNT(*) always returns one row, so the result is dereferenced without a check.
            return tx.one(sql, params)->integer(0);
        };
        json newAccounts = json::array();
        for (std::size_t i = 0; i < days.size(); ++i) {
            const auto from = timeZone_.localMs(days[i], 0);
            // Each day covers local midnight of that day up to local midnight of the next date, so
            // a day of unusual length is counted whole.
            const auto to = timeZone_.localMs(i + 1 < days.size() ? days[i + 1] : tomorrow, 0);
            newAccounts.push_back(
                {{"day", days[i]},
                 {"count", count("SELECT COUNT(*) FROM users WHERE created_at >= ? AND created_at < ?", {from, to})}});
        }
        std::map<std::string, std::pair<std::int64_t, std::int64_t>> smsByDay;
        for (const auto& row : tx.query("SELECT day, sent, failed FROM sms_daily WHERE day >= ? AND day <= ?",
                                        {days.front(), days.back()})) {
            smsByDay[row.text(0)] = {row.integer(1), row.integer(2)};
        }
        json sms = json::array();
        for (const auto& day : days) {
            // operator[] fills a date with no sms_daily row with zeros, so every day appears.
            const auto [sent, failed] = smsByDay[day];
            sms.push_back({{"day", day}, {"sent", sent}, {"failed", failed}});
        }
        return json{
            {"accounts", count("SELECT COUNT(*) FROM users")},
            {"newAccounts", std::move(newAccounts)},
            {"activeDay", count("SELECT COUNT(*) FROM users WHERE last_active_at >= ?", {now - DayMs})},
            {"activeWeek", count("SELECT COUNT(*) FROM users WHERE last_active_at >= ?", {now - 7 * DayMs})},
            {"tasks", count("SELECT COUNT(*) FROM todos")},
            {"notes", count("SELECT COUNT(*) FROM notes")},
            {"liveStreams", events_.streamCount()},
            {"sms", std::move(sms)},
            {"quotaExhausted", count("SELECT COUNT(*) FROM users WHERE sms_used >= sms_quota")},
        };
    });
}

json Admin::users(const std::string& query, std::int64_t page, const std::string& sort) {
    // The cap keeps the OFFSET, at most (1,000,000 - 1) × 50, well within a 64-bit integer.
    if (page < 1 || page > 1'000'000) throw ApiError(Fault::BadInput, messages::BadRequest);
    const char* order = nullptr;
    if (sort.empty() || sort == "signup") {
        order = " ORDER BY created_at DESC, id DESC";
    } else if (sort == "activity") {
        // Never active sorts last; the expression is the one users_by_activity indexes.
        order = " ORDER BY COALESCE(last_active_at, 0) DESC, id DESC";
    } else {
        throw ApiError(Fault::BadInput, messages::BadRequest);
    }
    // An empty query after trimming leaves out the WHERE clause and lists every account.
    const std::string q = trim(query);
    std::string where;
    db::Params params;
    if (!q.empty()) {
        where = " WHERE phone LIKE ? ESCAPE '\\' OR LOWER(nickname) LIKE ? ESCAPE '\\' OR id = ?";
        const auto pattern = containsPattern(q);
        db::Param id = nullptr;
        // Only an all-digit query of at most 18 digits becomes an id, so stoll cannot overflow.
        // Otherwise the id stays null, and id = NULL matches nothing.
        if (q.size() <= 18 && q.find_first_not_of("0123456789") == std::string::npos) id = std::stoll(q);
        params = {pattern, pattern, id};
    }
    return db_.read([&](db::Transaction& tx) {
        // The total uses the same filter and parameters as the page, so it counts every match and
        // not only the shown ones.
        const auto total = tx.one("SELECT COUNT(*) FROM users" + where, params)->integer(0);
        auto pageParams = params;
        // LIMIT and OFFSET come after the search parameters, matching the placeholder order. Page
        // 3 gives an offset of 100.
        pageParams.push_back(PageSize);
        pageParams.push_back((page - 1) * PageSize);
        json list = json::array();
        for (const auto& row : tx.query("SELECT id, phone, nickname, created_at, last_active_at, disabled FROM users" +
                                            where + order + " LIMIT ? OFFSET ?",
                                        pageParams)) {
            list.push_back({{"id", row.integer(0)},
                            {"phone", phoneOf(row, 1)},
                            {"nickname", row.text(2)},
                            {"createdAt", row.integer(3)},
                            {"lastActiveAt", optionalInteger(row, 4)},
                            {"disabled", row.integer(5) != 0}});
        }
        return json{{"users", std::move(list)}, {"total", total}, {"page", page}, {"pageSize", PageSize}};
    });
}

json Admin::record(std::int64_t userId) {
    const auto now = clock_.nowMs();
    // All parts of the record come from one read transaction, so the counts, links and sessions
    // agree with each other.
    return db_.read([&](db::Transaction& tx) {
        auto row = tx.one("SELECT id, phone, sms_phone, nickname, sms_quota, sms_used, disabled, created_at, "
                          "last_active_at FROM users WHERE id = ?",
                          {userId});
        if (!row) throw ApiError(Fault::NotFound, text::NoUser);
        json collaborators = json::array();
        // Lists the members linked from this user, in the order the links were made.
        for (const auto& member : tx.query("SELECT u.id, u.nickname, u.phone FROM team_links l "
                                           "JOIN users u ON u.id = l.member_id WHERE l.user_id = ? "
                                           "ORDER BY l.created_at, u.id",
                                           {userId})) {
            collaborators.push_back(
                {{"id", member.integer(0)}, {"nickname", member.text(1)}, {"phone", phoneOf(member, 2)}});
        }
        json sessions = json::array();
        // Only sessions not yet expired at now are listed.
        for (const auto& session : tx.query("SELECT created_at, expires_at FROM sessions WHERE user_id = ? AND "
                                            "expires_at > ? ORDER BY created_at DESC",
                                            {userId, now})) {
            sessions.push_back({{"createdAt", session.integer(0)}, {"expiresAt", session.integer(1)}});
        }
        json user{{"id", row->integer(0)},
                  {"phone", phoneOf(*row, 1)},
                  {"smsPhone", optionalText(*row, 2)},
                  {"nickname", row->text(3)},
                  {"smsQuota", row->integer(4)},
                  {"smsUsed", row->integer(5)},
                  {"disabled", row->integer(6) != 0},
                  {"createdAt", row->integer(7)},
                  {"lastActiveAt", optionalInteger(*row, 8)},
                  {"tasks", tx.one("SELECT COUNT(*) FROM todos WHERE owner_id = ?", {userId})->integer(0)},
                  {"notes", tx.one("SELECT COUNT(*) FROM notes WHERE owner_id = ?", {userId})->integer(0)},
                  {"collaborators", std::move(collaborators)},
                  {"sessions", std::move(sessions)}};
        json audit = json::array();
        // The LEFT JOIN keeps audit rows whose operator has no users row, with null phone and
        // nickname. At most AuditShown rows are returned.
        for (const auto& entry :
             tx.query("SELECT a.at, a.operator_id, o.phone, o.nickname, a.field, a.old_value, a.new_value "
                      "FROM audit_log a LEFT JOIN users o ON o.id = a.operator_id WHERE a.user_id = ? "
                      "ORDER BY a.at DESC, a.id DESC LIMIT ?",
                      {userId, AuditShown})) {
            audit.push_back(
                {{"at", entry.integer(0)},
                 {"operator",
                  {{"id", entry.integer(1)}, {"phone", optionalText(entry, 2)}, {"nickname", optionalText(entry, 3)}}},
                 {"field", entry.text(4)},
                 {"old", optionalText(entry, 5)},
                 {"new", optionalText(entry, 6)}});
        }
        return json{{"user", std::move(user)}, {"audit", std::move(audit)}};
    });
}

json Admin::edit(std::int64_t operatorId, std::int64_t userId, const json& changes) {
    // Every value is checked before anything is written.
    std::optional<std::string> nickname;
    std::optional<std::int64_t> quota;
    std::optional<bool> disabled;
    // Keys that are absent are left unchanged, and other keys in changes are ignored.
    if (auto it = changes.find("nickname"); it != changes.end()) {
        if (!it->is_string()) throw ApiError(Fault::BadInput, messages::BadRequest);
        nickname = Accounts::checkedNickname(it->get<std::string>());
    }
    if (auto it = changes.find("sms_quota"); it != changes.end()) {
        if (!it->is_number_integer()) throw ApiError(Fault::BadInput, text::BadQuota);
        // Values that integerOf gives nothing for are refused with the same quota message as
        // out-of-range ones.
        quota = integerOf(*it);
        if (!quota || *quota < 0 || *quota > MaxSmsQuota) throw ApiError(Fault::BadInput, text::BadQuota);
    }
    if (auto it = changes.find("disabled"); it != changes.end()) {
        if (!it->is_boolean()) throw ApiError(Fault::BadInput, messages::BadRequest);
        disabled = it->get<bool>();
    }
    const auto now = clock_.nowMs();
    const bool nowDisabled = db_.write([&](db::Transaction& tx) {
        // Locked on PostgreSQL so that the audit's old values are the ones replaced.
        auto row = tx.one(std::string("SELECT nickname, sms_quota, disabled FROM users WHERE id = ?") +
                              (db_.dialect() == db::Dialect::Postgres ? " FOR UPDATE" : ""),
                          {userId});
        if (!row) throw ApiError(Fault::NotFound, text::NoUser);
        // A field given with its current value writes nothing and gets no audit row.
        if (nickname && *nickname != row->text(0)) {
            tx.execute("UPDATE users SET nickname = ? WHERE id = ?", {*nickname, userId});
            audit(tx, now, operatorId, userId, "nickname", row->text(0), *nickname);
        }
        if (quota && *quota != row->integer(1)) {
            tx.execute("UPDATE users SET sms_quota = ? WHERE id = ?", {*quota, userId});
            // The quota is audited as decimal text, old value first.
            audit(tx, now, operatorId, userId, "sms_quota", std::to_string(row->integer(1)), std::to_string(*quota));
        }
        const bool was = row->integer(2) != 0;
        if (disabled && *disabled != was) {
            tx.execute("UPDATE users SET disabled = ? WHERE id = ?", {std::int64_t{*disabled ? 1 : 0}, userId});
            audit(tx, now, operatorId, userId, "disabled", boolText(was), boolText(*disabled));
            // The user's sessions end in the same transaction that sets the flag.
            if (*disabled) Operators::endSessions(tx, userId);
            // True only when the account has just been disabled. Re-enabling it or leaving the
            // flag as it was returns false.
            return *disabled;
        }
        return false;
    });
    // Through the one path that ends sessions, so their streams close (on every instance); until
    // then the account's tokens are already refused.
    if (nowDisabled) accounts_.endSessions(userId);
    // Read in a new transaction after the write has committed, so the answer shows the stored
    // values and the new audit rows.
    return record(userId);
}

json Admin::endSessions(std::int64_t operatorId, std::int64_t userId) {
    // The existence check comes first, so an unknown id fails with NotFound instead of reporting
    // zero sessions ended.
    const auto exists = db_.read(
        [&](db::Transaction& tx) { return tx.one("SELECT id FROM users WHERE id = ?", {userId}).has_value(); });
    if (!exists) throw ApiError(Fault::NotFound, text::NoUser);
    const auto now = clock_.nowMs();
    const auto ended = accounts_.endSessions(userId, [&](db::Transaction& tx, std::int64_t n) {
        // Runs with the transaction passed in by Accounts and the number of sessions ended,
        // recording that number as the old value and 0 as the new one.
        audit(tx, now, operatorId, userId, "sessions", std::to_string(n), "0");
    });
    return {{"ended", ended}};
}

} // namespace mireva::service
