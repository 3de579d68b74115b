/*
 * Lets users switch a task's SMS reminder on or off or set its time, and sends due reminders from
 * a background thread. toggle and schedule check the phone and quota, then edit the task's JSON
 * body and reminder columns through updateTask under the owner lock. runDue gathers candidates in
 * one read transaction; deliver then claims each one in sms_deliveries and takes a quota unit
 * before sending, giving both back when sending throws. runMutex_ keeps rounds from overlapping,
 * while mutex_, wake_ and stop_ only pace and stop the scheduler thread.
 */
#include "reminders/Reminders.h"

#include "accounts/Accounts.h"
#include "core/Clock.h"
#include "data/Records.h"
#include "events/EventHub.h"
#include "http/Fields.h"
#include "http/Router.h"
#include "sms/SmsSender.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

namespace mireva::service {

using nlohmann::json;

namespace text {
constexpr const char* NoSmsPhone = "请先设置接收短信提醒的手机号";
constexpr const char* QuotaUsed = "短信提醒额度已用完";
constexpr const char* NotFuture = "提醒时间必须晚于当前时间";
constexpr const char* NoTask = "请提供任务 id";
} // namespace text

namespace {
// The phone reminders go to: the SMS phone, else the account's phone unless it is a WeChat placeholder.
constexpr const char* ReminderPhone = "CASE WHEN u.sms_phone IS NOT NULL AND u.sms_phone <> '' THEN u.sms_phone "
                                      "WHEN substr(u.phone, 1, 3) <> 'wx_' THEN u.phone END";

// Truncates to n UTF-8 characters by counting bytes that are not continuation bytes, adding an
// ellipsis only when something was cut. Example: with n = 2, 'abc' breaks at index 2 and gives
// 'ab…', while 'ab' is returned whole.
std::string cut(const std::string& s, std::size_t n) {
    std::size_t chars = 0, i = 0;
    for (; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && chars++ == n) break;
    }
    return i < s.size() ? s.substr(0, i) + "…" : s;
}

// Changes fields of a stored task of the user, if it is stored yet; returns whether it was.
// Waits for an upload of the user's list in progress, as uploads replace the whole list.
bool updateTask(db::Database& db, db::Transaction& tx, std::int64_t user, const std::string& id, const json& fields,
                const std::string& columns, const db::Params& values) {
    lockOwner(db, tx, user);
    auto row = tx.one("SELECT body FROM todos WHERE owner_id = ? AND id = ?", {user, id});
    if (!row) return false;
    auto record = json::parse(row->text(0));
    // Shallow merge: each given field overwrites its key in the stored record and other keys stay.
    // The values for the extra columns go after the body parameter and before owner and id,
    // matching the placeholder order of the UPDATE.
    for (const auto& [k, v] : fields.items()) record[k] = v;
    db::Params params{record.dump()};
    params.insert(params.end(), values.begin(), values.end());
    params.push_back(user);
    params.push_back(id);
    tx.execute("UPDATE todos SET body = ?" + columns + " WHERE owner_id = ? AND id = ?", params);
    return true;
}
} // namespace

Reminders::Reminders(db::Database& database, const Clock& clock, SmsSender& sms, EventHub& events,
                     ReminderSettings settings)
    : db_(database)
    , clock_(clock)
    , sms_(sms)
    , events_(events)
    , settings_(std::move(settings))
    , zone_(TimeZone::load(settings_.timeZone)) {}

Reminders::~Reminders() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void Reminders::start() {
    // A non-positive interval disables the scheduler, and a call while the thread already runs
    // does nothing.
    if (settings_.intervalMs <= 0 || thread_.joinable()) return;
    thread_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        // The wait sleeps one interval, or returns true at once when the destructor sets stop_.
        // The lock is released during runDue so a slow round does not block the destructor, and
        // exceptions are logged so the loop goes on.
        while (!wake_.wait_for(lock, std::chrono::milliseconds(settings_.intervalMs), [&] { return stop_; })) {
            lock.unlock();
            try {
                runDue();
            } catch (const std::exception& e) {
                spdlog::error("reminder scheduler: {}", e.what());
            }
            lock.lock();
        }
    });
}

void Reminders::requireSmsAllowed(db::Transaction& tx, std::int64_t user) {
    auto row = tx.one(std::string("SELECT ") + ReminderPhone + ", u.sms_used, u.sms_quota FROM users u WHERE u.id = ?",
                      {user});
    // A missing user, no usable phone or an exhausted quota refuses the request; the quota is only
    // checked here and is taken when a reminder is actually sent.
    if (!row || row->isNull(0) || row->text(0).empty()) throw ApiError(Fault::BadInput, text::NoSmsPhone);
    if (row->integer(1) >= row->integer(2)) throw ApiError(Fault::Forbidden, text::QuotaUsed);
}

void Reminders::toggle(std::int64_t user, const std::string& todoId, bool enabled) {
    if (todoId.empty()) throw ApiError(Fault::BadInput, text::NoTask);
    // No SYNC_REQUIRED: the client that asked holds the change already, and a download it caused
    // would replace a text still being typed there. Other devices see it with the next list change.
    db_.write([&](db::Transaction& tx) {
        // Turning off needs no phone or quota; if the task is not stored yet, updateTask returns
        // false and the request still succeeds.
        if (enabled) requireSmsAllowed(tx, user);
        updateTask(db_, tx, user, todoId, {{"sms_reminder", enabled}}, ", sms_reminder = ?",
                   {std::int64_t{enabled ? 1 : 0}});
    });
}

void Reminders::schedule(std::int64_t user, const std::string& todoId, std::int64_t targetMs) {
    if (todoId.empty()) throw ApiError(Fault::BadInput, text::NoTask);
    // Only future times are accepted. The time goes into the task body as reminder_offset and into
    // reminder_at, and sms_sent is reset so a rescheduled task can be reminded again.
    if (targetMs <= clock_.nowMs()) throw ApiError(Fault::BadInput, text::NotFuture);
    // No SYNC_REQUIRED, as for toggle().
    db_.write([&](db::Transaction& tx) {
        requireSmsAllowed(tx, user);
        updateTask(db_, tx, user, todoId, {{"reminder_offset", targetMs}, {"sms_reminder", true}, {"sms_sent", 0}},
                   ", sms_reminder = 1, reminder_at = ?", {targetMs});
    });
}

int Reminders::runDue() {
    std::lock_guard run(runMutex_);
    const auto now = clock_.nowMs();
    // Reminders older than graceMs are dropped rather than sent late. A task without reminder_at
    // is due at settings_.hour on its due_date; the SQL matches the local dates of both now and
    // oldest because the window can span midnight, and the exact moment is checked below.
    const auto oldest = now - settings_.graceMs;
    struct Due {
        std::int64_t owner;
        std::string id, text, phone;
        std::int64_t at;
    };
    std::vector<Due> due;
    db_.read([&](db::Transaction& tx) {
        auto rows =
            tx.query(std::string("SELECT t.owner_id, t.id, t.task_text, t.reminder_at, t.due_date, ") + ReminderPhone +
                         " FROM todos t JOIN users u ON u.id = t.owner_id WHERE t.sms_reminder = 1 AND t.completed = 0 "
                         "AND u.sms_used < u.sms_quota AND ((t.reminder_at IS NOT NULL AND t.reminder_at <= ? AND "
                         "t.reminder_at > ?) OR (t.reminder_at IS NULL AND t.due_date IN (?, ?)))",
                     {now, oldest, zone_.localDate(now), zone_.localDate(oldest)});
        for (const auto& r : rows) {
            if (r.isNull(5)) continue;
            const auto at = r.isNull(3) ? zone_.localMs(r.text(4), settings_.hour) : r.integer(3);
            // Example: with hour 9, a six-hour grace and now at 10:00 local, a task due today gets
            // 09:00 and is kept; at 16:00 oldest is 10:00, so 09:00 falls outside and is skipped.
            if (at > now || at <= oldest) continue;
            // A delivery row for this task and due moment means it was handled already; keying on
            // due_at lets a rescheduled reminder be sent again.
            if (tx.one("SELECT 1 FROM sms_deliveries WHERE owner_id = ? AND todo_id = ? AND due_at = ?",
                       {r.integer(0), r.text(1), at})) {
                continue;
            }
            due.push_back({r.integer(0), r.text(1), r.text(2), r.text(5), at});
        }
    });
    int sent = 0;
    // Each reminder is delivered on its own; a failure is logged and the rest still go out.
    for (const auto& d : due) {
        try {
            if (deliver(d.owner, d.id, d.at, d.phone, d.text)) ++sent;
        } catch (const std::exception& e) {
            spdlog::warn("reminder for user {} not sent: {}", d.owner, e.what());
        }
    }
    return sent;
}

bool Reminders::deliver(std::int64_t owner, const std::string& todoId, std::int64_t dueAt, const std::string& phone,
                        const std::string& taskText) {
    struct Skip {};
    const auto now = clock_.nowMs();
    // Claimed before sending: a reminder is sent at most once, whatever the clients upload later.
    try {
        db_.write([&](db::Transaction& tx) {
            // Zero affected rows means another round already claimed this delivery, or, for the
            // second statement, that the quota ran out meanwhile; Skip leaves the write through an
            // exception and deliver returns false.
            if (tx.execute("INSERT INTO sms_deliveries (owner_id, todo_id, due_at, sent_at) VALUES (?, ?, ?, ?) "
                           "ON CONFLICT (owner_id, todo_id, due_at) DO NOTHING",
                           {owner, todoId, dueAt, now}) == 0) {
                throw Skip{};
            }
            if (tx.execute("UPDATE users SET sms_used = sms_used + 1 WHERE id = ? AND sms_used < sms_quota", {owner}) ==
                0) {
                throw Skip{};
            }
        });
    } catch (const Skip&) {
        return false;
    }
    const std::string text = cut(taskText, settings_.textLimit);
    try {
        sms_.send({phone, "【Mireva】任务提醒：" + text, "reminder", {text}});
    } catch (...) {
        // Not delivered: give the claim and the quota back, so the next round tries again.
        db_.write([&](db::Transaction& tx) {
            tx.execute("DELETE FROM sms_deliveries WHERE owner_id = ? AND todo_id = ? AND due_at = ?",
                       {owner, todoId, dueAt});
            tx.execute("UPDATE users SET sms_used = sms_used - 1 WHERE id = ? AND sms_used > 0", {owner});
        });
        throw;
    }
    db_.write([&](db::Transaction& tx) { updateTask(db_, tx, owner, todoId, {{"sms_sent", 1}}, "", {}); });
    events_.publish({{owner, "SYNC_REQUIRED", {{"type", "SYNC_REQUIRED"}, {"scope", "todos"}}}});
    return true;
}

void addReminderRoutes(Router& router, Accounts& accounts, Reminders& reminders) {
    router.add("POST", "/member/sms-toggle", [&](const Request& r) {
        auto user = accounts.authenticate(r.bearerToken());
        auto body = r.jsonObject();
        auto enabled = body.find("enabled");
        // enabled must be a JSON boolean; a string or number is a bad request.
        if (enabled == body.end() || !enabled->is_boolean()) throw ApiError(Fault::BadInput, messages::BadRequest);
        reminders.toggle(user, textField(body, "todoId"), enabled->get<bool>());
        return Response::json({{"success", true}});
    });
    router.add("POST", "/member/schedule-sms", [&](const Request& r) {
        auto user = accounts.authenticate(r.bearerToken());
        auto body = r.jsonObject();
        auto target = body.find("targetTimestamp");
        // A missing targetTimestamp, or one integerOf gives no value for, is a bad request.
        const auto at = target == body.end() ? std::nullopt : integerOf(*target);
        if (!at) throw ApiError(Fault::BadInput, messages::BadRequest);
        reminders.schedule(user, textField(body, "todoId"), *at);
        return Response::json({{"success", true}, {"targetTimestamp", *at}});
    });
}

} // namespace mireva::service
