#include "data/Tasks.h"

#include "core/Clock.h"
#include "data/Records.h"
#include "data/UploadMemo.h"
#include "events/EventHub.h"
#include "http/EntityTag.h"
#include "http/Fields.h"
#include "http/Message.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <regex>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace mireva::service {

using nlohmann::json;

namespace {

constexpr std::size_t MaxEventText = 200; // characters of a task's text in an event

// A user id as a record may carry it: a number, or decimal digits as text.
std::optional<std::int64_t> userIdOf(const json& value) {
    if (value.is_number_integer()) return integerOf(value);
    if (value.is_string()) {
        const auto& s = value.get_ref<const std::string&>();
        if (s.empty() || s.size() > 18 || s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        return std::stoll(s);
    }
    return std::nullopt;
}

std::string idText(const json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_integer()) return value.dump();
    return value.dump();
}

bool truthy(const json& record, const char* name) {
    auto it = record.find(name);
    if (it == record.end() || it->is_null()) return false;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_number()) return it->get<double>() != 0;
    return true;
}

// At most n characters (code points) of a UTF-8 text.
std::string cutText(const std::string& text, std::size_t n) {
    std::size_t chars = 0, i = 0;
    for (; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && chars++ == n) break;
    }
    return text.substr(0, i);
}

// The columns the service queries, taken from one task record.
struct TaskColumns {
    std::string text;
    std::optional<std::int64_t> assignee;
    bool completed = false;
    bool sms = false;
    std::optional<std::int64_t> remindAt;
    std::optional<std::string> due;
};

TaskColumns columnsOf(const json& r, std::int64_t owner) {
    TaskColumns c;
    if (auto t = r.find("text"); t != r.end() && t->is_string()) {
        c.text = t->get<std::string>();
        std::erase(c.text, '\0'); // PostgreSQL text cannot hold NUL (the whole record keeps it, escaped)
    }
    // Assigned only when the record names its assigner (the owner) and another user as assignee.
    if (r.contains("assigner_id") && r.contains("assignee_id")) {
        auto a = userIdOf(r["assignee_id"]);
        if (a && *a != owner) c.assignee = a;
    }
    c.completed = truthy(r, "completed");
    c.sms = truthy(r, "sms_reminder");
    if (auto t = r.find("reminder_offset"); t != r.end() && t->is_number()) {
        const auto at = integerOf(*t);
        if (!at) {
            const auto& id = r["id"].get_ref<const std::string&>();
            throw ApiError(Fault::BadInput, "记录的提醒时间超出范围：" + (id.size() <= 64 ? id : id.substr(0, 64)));
        }
        if (*at >= 1'000'000'000'000) c.remindAt = at;
    }
    static const std::regex date("[0-9]{4}-[0-9]{2}-[0-9]{2}");
    if (auto t = r.find("dueDate"); t != r.end() && t->is_string() && std::regex_match(t->get<std::string>(), date)) {
        c.due = t->get<std::string>();
    }
    return c;
}

json nullable(const std::optional<std::int64_t>& v) {
    return v ? json(*v) : json(nullptr);
}

constexpr const char* UpsertTasksSqlite =
    "INSERT INTO todos (owner_id, id, position, body, task_text, assignee_id, completed, sms_reminder, reminder_at, "
    "due_date) SELECT ?, json_extract(value, '$.id'), json_extract(value, '$.pos'), json_extract(value, '$.body'), "
    "json_extract(value, '$.t'), json_extract(value, '$.asg'), json_extract(value, '$.done'), "
    "json_extract(value, '$.sms'), json_extract(value, '$.at'), json_extract(value, '$.due') FROM json_each(?) "
    "WHERE true ON CONFLICT (owner_id, id) DO UPDATE SET position = excluded.position, body = excluded.body, "
    "task_text = excluded.task_text, assignee_id = excluded.assignee_id, completed = excluded.completed, "
    "sms_reminder = excluded.sms_reminder, reminder_at = excluded.reminder_at, due_date = excluded.due_date";
constexpr const char* UpsertTasksPostgres =
    "INSERT INTO todos (owner_id, id, position, body, task_text, assignee_id, completed, sms_reminder, reminder_at, "
    "due_date) SELECT CAST(? AS BIGINT), r.id, r.pos, r.body, r.t, r.asg, r.done, r.sms, r.at, r.due "
    "FROM jsonb_to_recordset(CAST(? AS jsonb)) AS r(id text, pos bigint, body text, t text, asg bigint, done bigint, "
    "sms bigint, at bigint, due text) "
    "ON CONFLICT (owner_id, id) DO UPDATE SET position = excluded.position, body = excluded.body, "
    "task_text = excluded.task_text, assignee_id = excluded.assignee_id, completed = excluded.completed, "
    "sms_reminder = excluded.sms_reminder, reminder_at = excluded.reminder_at, due_date = excluded.due_date";

struct Stored {
    std::string body;
    std::int64_t position;
    std::optional<std::int64_t> assignee;
};

// One of the user's own rows as stored.
struct StoredRow {
    std::shared_ptr<const KnownRecord> record;
    std::int64_t position;
    std::optional<std::int64_t> assignee;
};

std::unordered_set<std::string> idsOf(const std::vector<StoredRow>& rows) {
    std::unordered_set<std::string> ids;
    for (const auto& row : rows) ids.insert(row.record->id);
    return ids;
}

std::vector<std::string> bodiesOf(const std::vector<StoredRow>& rows) {
    std::vector<std::string> bodies;
    bodies.reserve(rows.size());
    for (const auto& row : rows) bodies.push_back(row.record->stored);
    return bodies;
}

// The revisions a user's list depends on: the user's own (moved by bindings too; none before
// their first task) and each bound member's. Read before the list, so that the list read next
// is never older than them.
struct ListRevisions {
    std::optional<std::int64_t> own;
    std::vector<std::int64_t> members; // ascending
    std::string membersText;

    std::string key(std::int64_t user) const {
        return (own ? std::to_string(user) + ':' + std::to_string(*own) + ';' : std::string()) + membersText;
    }
};

ListRevisions revisionsOf(db::Transaction& tx, std::int64_t user) {
    ListRevisions out;
    for (const auto& row :
         tx.query("SELECT 0, user_id, revision FROM list_revisions WHERE user_id = ? UNION ALL "
                  "SELECT 1, l.member_id, COALESCE(r.revision, 0) FROM team_links l "
                  "LEFT JOIN list_revisions r ON r.user_id = l.member_id WHERE l.user_id = ? ORDER BY 1, 2",
                  {user, user})) {
        if (row.integer(0) == 0) {
            out.own = row.integer(2);
        } else {
            out.members.push_back(row.integer(1));
            out.membersText += std::to_string(row.integer(1)) + ':' + std::to_string(row.integer(2)) + ';';
        }
    }
    return out;
}

// The text list() answers: the own records in their order, then the received ones.
std::string viewOf(std::vector<std::string> own, const std::vector<std::string>& received) {
    own.insert(own.end(), received.begin(), received.end());
    return joinArray(own);
}

} // namespace

Tasks::Tasks(db::Database& database, const Clock& clock, EventHub& events, std::size_t maxRecords)
    : db_(database)
    , clock_(clock)
    , events_(events)
    , maxRecords_(maxRecords) {}

std::string Tasks::list(std::int64_t user) {
    return db_.read([&](db::Transaction& tx) { return listIn(tx, user); });
}

std::string Tasks::listIn(db::Transaction& tx, std::int64_t user) {
    std::vector<std::string> own;
    std::unordered_set<std::string> ids;
    for (auto& row : tx.query("SELECT id, body FROM todos WHERE owner_id = ? ORDER BY position", {user})) {
        ids.insert(row.text(0));
        own.push_back(row.text(1));
    }
    auto assigned = received(tx, user, true);
    nameShown(assigned, std::move(ids));
    return viewOf(std::move(own), shownBodies(assigned));
}

ListCache::View Tasks::view(std::int64_t user) {
    return db_.read([&](db::Transaction& tx) {
        // The view is the user's own tasks and what bound members assigned: it stands while the
        // revisions of the user and of each bound member stand.
        std::string revision = revisionsOf(tx, user).key(user);
        if (auto known = cache_.find(user, revision)) return *known;
        auto text = std::make_shared<const std::string>(listIn(tx, user));
        ListCache::View fresh{text, entityTagOf(*text)};
        cache_.put(user, std::move(revision), fresh);
        return fresh;
    });
}

std::vector<Tasks::Received> Tasks::received(db::Transaction& tx, std::int64_t user, bool withBodies) {
    std::vector<Received> out;
    for (auto& row : tx.query(withBodies ? "SELECT t.owner_id, t.id, t.body FROM todos t JOIN team_links l "
                                           "ON l.member_id = t.owner_id WHERE l.user_id = ? AND t.assignee_id = ? "
                                           "AND t.owner_id <> ? ORDER BY t.owner_id, t.position"
                                         : "SELECT t.owner_id, t.id FROM todos t JOIN team_links l "
                                           "ON l.member_id = t.owner_id WHERE l.user_id = ? AND t.assignee_id = ? "
                                           "AND t.owner_id <> ? ORDER BY t.owner_id, t.position",
                              {user, user, user})) {
        out.push_back({row.integer(0), row.text(1), {}, withBodies ? row.text(2) : std::string()});
    }
    return out;
}

void Tasks::nameShown(std::vector<Received>& tasks, std::unordered_set<std::string> shown) {
    std::unordered_map<std::string, int> uses;
    for (const auto& task : tasks) ++uses[task.id];
    // Ids are unique per owner only: a task whose id is shown already (the user's own, or another
    // assigner's) is shown as "ID@OWNER", the first form not taken.
    for (auto& task : tasks) task.shownId = uses[task.id] == 1 && !shown.count(task.id) ? task.id : std::string();
    for (const auto& task : tasks) shown.insert(task.shownId);
    for (auto& task : tasks) {
        if (!task.shownId.empty()) continue;
        const std::string suffix = "@" + std::to_string(task.owner);
        task.shownId = task.id + suffix;
        while (!shown.insert(task.shownId).second) task.shownId += suffix;
    }
}

std::vector<std::string> Tasks::shownBodies(const std::vector<Received>& tasks) {
    std::vector<std::string> bodies;
    bodies.reserve(tasks.size());
    for (const auto& task : tasks) {
        if (task.shownId == task.id) {
            bodies.push_back(task.body);
        } else {
            auto record = json::parse(task.body);
            record["id"] = task.shownId;
            bodies.push_back(record.dump());
        }
    }
    return bodies;
}

std::vector<std::shared_ptr<const KnownRecord>> Tasks::ownRecords(std::int64_t user, const std::string& body) {
    const std::string self = std::to_string(user);
    const auto ownRecord = [&](const json& r) {
        auto a = r.find("assigner_id");
        return a == r.end() || a->is_null() || idText(*a) == self;
    };
    std::vector<std::shared_ptr<const KnownRecord>> own;
    if (auto all = memo_.records(user, body, maxRecords_, ownRecord)) {
        for (auto& record : *all) {
            if (record->own) own.push_back(std::move(record));
        }
        return own;
    }
    const auto upload = parseUpload(body, maxRecords_, user, "task");
    own.reserve(upload.size());
    for (const auto& r : upload) {
        // Records another user assigned are not the uploader's: they never enter nor leave this way.
        if (ownRecord(r)) {
            own.push_back(std::make_shared<const KnownRecord>(KnownRecord{r.dump(), r["id"].get<std::string>(), true}));
        }
    }
    return own;
}

UploadResult Tasks::sync(std::int64_t user, const std::string& body, const std::optional<std::string>& ifMatch) {
    const auto own = ownRecords(user, body);
    std::vector<Event> events;
    UploadResult result;
    std::shared_ptr<const StandingList> left; // the list this upload leaves, once committed
    db_.write([&](db::Transaction& tx) {
        lockOwner(db_, tx, user);
        left = nullptr;
        const auto d = db_.dialect();
        // The user's revision moves with every change of their tasks or bindings: held until the
        // end, so that what this upload reads and leaves is filed under the revision it saw.
        if (d == db::Dialect::Postgres)
            tx.query("SELECT revision FROM list_revisions WHERE user_id = ? FOR UPDATE", {user});
        const auto revisions = revisionsOf(tx, user);
        const auto known = memo_.standing(user);
        const bool standing = revisions.own && known && known->revision == revisions.key(user);

        // The own rows as stored now, in stored order, and what bound members assigned.
        std::vector<StoredRow> rows;
        std::vector<Received> assignedToUser;
        if (standing) {
            rows.reserve(known->own.size());
            for (std::size_t i = 0; i < known->own.size(); ++i) {
                rows.push_back({known->own[i], static_cast<std::int64_t>(i), known->assignees[i]});
            }
            assignedToUser = known->received;
            if (ifMatch) requireTagMatch(*ifMatch, known->etag);
        } else {
            for (auto& row :
                 tx.query("SELECT id, body, position, assignee_id FROM todos WHERE owner_id = ? ORDER BY position",
                          {user})) {
                rows.push_back({std::make_shared<const KnownRecord>(KnownRecord{row.text(1), row.text(0), true}),
                                row.integer(2), row.isNull(3) ? std::nullopt : std::optional(row.integer(3))});
            }
            // Assigned tasks are shown under ids that depend on the own ones: named against the
            // list before the upload, and again against the upload.
            assignedToUser = received(tx, user, true);
            if (!assignedToUser.empty()) nameShown(assignedToUser, idsOf(rows));
            if (ifMatch) requireMatch(ifMatch, viewOf(bodiesOf(rows), shownBodies(assignedToUser)));
        }
        const std::set<std::int64_t> bound(revisions.members.begin(), revisions.members.end());

        auto next = std::make_shared<StandingList>();
        next->own = own;
        next->assignees.resize(own.size());
        next->bound = revisions.members;
        json changes = json::array();
        std::set<std::int64_t> affected; // assignees whose view changes
        std::vector<std::pair<std::int64_t, std::string>> assigned;
        std::vector<bool> kept(rows.size());
        std::unordered_map<std::string_view, std::size_t> rowOf; // filled when a record is not at its stored place
        for (std::size_t i = 0; i < own.size(); ++i) {
            const auto& record = *own[i];
            const auto position = static_cast<std::int64_t>(i);
            std::optional<std::size_t> at;
            if (i < rows.size() && rows[i].record->id == record.id) {
                at = i;
            } else {
                if (rowOf.empty()) {
                    for (std::size_t j = 0; j < rows.size(); ++j) rowOf.emplace(rows[j].record->id, j);
                }
                if (auto it = rowOf.find(record.id); it != rowOf.end()) at = it->second;
            }
            std::optional<std::int64_t> before;
            if (at) {
                const auto& row = rows[*at];
                kept[*at] = true;
                before = row.assignee;
                if ((row.record == own[i] || row.record->stored == record.stored) && row.position == position) {
                    next->assignees[i] = before;
                    continue;
                }
            }
            auto c = columnsOf(json::parse(record.stored), user);
            next->assignees[i] = c.assignee;
            if (before) affected.insert(*before);
            if (c.assignee) affected.insert(*c.assignee);
            if (c.assignee && c.assignee != before) assigned.emplace_back(*c.assignee, c.text);
            changes.push_back({{"id", record.id},
                               {"pos", position},
                               {"body", record.stored},
                               {"t", c.text},
                               {"asg", nullable(c.assignee)},
                               {"done", c.completed ? 1 : 0},
                               {"sms", c.sms ? 1 : 0},
                               {"at", nullable(c.remindAt)},
                               {"due", c.due ? json(*c.due) : json(nullptr)}});
        }
        json removed = json::array();
        for (std::size_t j = 0; j < rows.size(); ++j) {
            if (kept[j]) continue;
            removed.push_back(rows[j].record->id);
            if (rows[j].assignee) affected.insert(*rows[j].assignee);
        }
        const bool unchanged = changes.empty() && removed.empty();
        if (unchanged && standing) {
            next->received = std::move(assignedToUser);
            result.etag = known->etag;
        } else {
            if (!assignedToUser.empty()) {
                std::unordered_set<std::string> idsAfter;
                for (const auto& record : own) idsAfter.insert(record->id);
                nameShown(assignedToUser, std::move(idsAfter));
            }
            std::vector<std::string> after; // the own records as they will read
            after.reserve(own.size());
            for (const auto& record : own) after.push_back(record->stored);
            result.etag = entityTagOf(viewOf(std::move(after), shownBodies(assignedToUser)));
            next->received = std::move(assignedToUser);
        }
        next->etag = result.etag;
        if (unchanged) {
            if (revisions.own) {
                next->revision = revisions.key(user);
                left = std::move(next);
            }
            return;
        }
        if (!changes.empty()) {
            tx.execute(d == db::Dialect::Sqlite ? UpsertTasksSqlite : UpsertTasksPostgres, {user, changes.dump()});
        }
        if (!removed.empty()) tx.execute(deleteByIdsSql(d, "todos"), {user, removed.dump()});
        // Filed under the user's revision as this upload leaves it: only when it was held from the
        // start (a first upload creates it), so that nothing else moved it in between.
        if (revisions.own) {
            auto now = revisions;
            now.own = tx.one("SELECT revision FROM list_revisions WHERE user_id = ?", {user})->integer(0);
            next->revision = now.key(user);
            left = std::move(next);
        }

        events.push_back({user, "SYNC_REQUIRED", {{"type", "SYNC_REQUIRED"}, {"scope", "todos"}}});
        for (auto member : affected) {
            if (bound.count(member))
                events.push_back({member, "SYNC_REQUIRED", {{"type", "SYNC_REQUIRED"}, {"scope", "todos"}}});
        }
        // One notice per assignee and upload, however many tasks it assigns at once (a batch over
        // a month is one): the first task's text and the count.
        std::string assignerName;
        std::unordered_map<std::int64_t, std::size_t> noticeOf; // assignee -> index in events
        for (const auto& [member, taskText] : assigned) {
            if (!bound.count(member)) continue;
            if (auto known = noticeOf.find(member); known != noticeOf.end()) {
                auto& count = events[known->second].data["count"];
                count = count.get<std::int64_t>() + 1;
                continue;
            }
            if (assignerName.empty()) assignerName = tx.one("SELECT nickname FROM users WHERE id = ?", {user})->text(0);
            noticeOf.emplace(member, events.size());
            events.push_back({member,
                              "TASK_ASSIGNED",
                              {{"type", "TASK_ASSIGNED"},
                               {"assignerName", assignerName},
                               {"taskText", cutText(taskText, MaxEventText)},
                               {"count", 1}}});
        }
    });
    if (left) memo_.stand(user, std::move(left));
    events_.publish(events);
    result.changed = !events.empty();
    return result;
}

void Tasks::toggle(std::int64_t user, const std::string& shownId) {
    std::vector<Event> events;
    db_.write([&](db::Transaction& tx) {
        std::unordered_set<std::string> ids;
        for (auto& row : tx.query("SELECT id FROM todos WHERE owner_id = ?", {user})) ids.insert(row.text(0));
        auto tasks = received(tx, user, false);
        nameShown(tasks, std::move(ids));
        const auto task = std::find_if(tasks.begin(), tasks.end(), [&](const auto& t) { return t.shownId == shownId; });
        if (task == tasks.end()) throw ApiError(Fault::NotFound, "任务不存在，或不是分配给你的任务");
        // The owner's uploads replace the whole list: this change waits for one in progress and
        // reads what it left, instead of writing back a body the upload replaced meanwhile.
        lockOwner(db_, tx, task->owner);
        auto row = tx.one("SELECT body FROM todos WHERE owner_id = ? AND id = ?", {task->owner, task->id});
        if (!row) throw ApiError(Fault::NotFound, "任务不存在，或不是分配给你的任务");
        auto record = json::parse(row->text(0));
        const bool done = !truthy(record, "completed");
        record["completed"] = done;
        if (done) {
            record["completedAt"] = clock_.nowMs();
        } else {
            record.erase("completedAt");
        }
        tx.execute("UPDATE todos SET body = ?, completed = ? WHERE owner_id = ? AND id = ?",
                   {record.dump(), std::int64_t{done ? 1 : 0}, task->owner, task->id});
        events.push_back({task->owner, "SYNC_REQUIRED", {{"type", "SYNC_REQUIRED"}, {"scope", "todos"}}});
        events.push_back({user, "SYNC_REQUIRED", {{"type", "SYNC_REQUIRED"}, {"scope", "todos"}}});
    });
    events_.publish(events);
}

} // namespace mireva::service
