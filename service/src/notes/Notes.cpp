/*
 * Keeps each user's notes as one ordered list that sync replaces whole. Within one write
 * transaction, sync locks the owner, reads the stored rows and checks the optional If-Match tag
 * against them. It then upserts only rows whose body or position changed and deletes rows the
 * upload lacks. The returned tag is computed from the list as it will read afterwards, so it
 * matches what GET /notes then serves, and SYNC_REQUIRED is published only when a row changed.
 */
#include "notes/Notes.h"

#include "accounts/Accounts.h"
#include "data/Records.h"
#include "events/EventHub.h"
#include "http/EntityTag.h"
#include "http/Router.h"

#include <nlohmann/json.hpp>

#include <unordered_map>
#include <utility>

namespace mireva::service {

using nlohmann::json;

namespace {
// Both upserts take the owner and a JSON array of {id, pos, body} objects and expand it in SQL, so
// any number of changes costs one statement; WHERE true lets SQLite parse the ON CONFLICT clause
// after a SELECT.
constexpr const char* UpsertNotesSqlite =
    "INSERT INTO notes (owner_id, id, position, body) SELECT ?, json_extract(value, '$.id'), "
    "json_extract(value, '$.pos'), json_extract(value, '$.body') FROM json_each(?) WHERE true "
    "ON CONFLICT (owner_id, id) DO UPDATE SET position = excluded.position, body = excluded.body";
constexpr const char* UpsertNotesPostgres =
    "INSERT INTO notes (owner_id, id, position, body) SELECT CAST(? AS BIGINT), r.id, r.pos, r.body "
    "FROM jsonb_to_recordset(CAST(? AS jsonb)) AS r(id text, pos bigint, body text) "
    "ON CONFLICT (owner_id, id) DO UPDATE SET position = excluded.position, body = excluded.body";
} // namespace

Notes::Notes(db::Database& database, EventHub& events, std::size_t maxRecords)
    : db_(database)
    , events_(events)
    , maxRecords_(maxRecords) {}

std::string Notes::list(std::int64_t user) {
    return db_.read([&](db::Transaction& tx) {
        std::vector<std::string> bodies;
        for (auto& row : tx.query("SELECT body FROM notes WHERE owner_id = ? ORDER BY position", {user})) {
            bodies.push_back(row.text(0));
        }
        return joinArray(bodies);
    });
}

std::vector<std::shared_ptr<const KnownRecord>> Notes::records(std::int64_t user, const std::string& body) {
    // When memo_ yields records they are used as they are, the lambda accepting every record;
    // otherwise each parsed record is kept as its JSON text together with its id.
    if (auto known = memo_.records(user, body, maxRecords_, [](const json&) { return true; })) return std::move(*known);
    std::vector<std::shared_ptr<const KnownRecord>> out;
    for (const auto& r : parseUpload(body, maxRecords_, user, "note")) {
        out.push_back(std::make_shared<const KnownRecord>(KnownRecord{r.dump(), r["id"].get<std::string>(), true}));
    }
    return out;
}

UploadResult Notes::sync(std::int64_t user, const std::string& body, const std::optional<std::string>& ifMatch) {
    const auto upload = records(user, body);
    UploadResult result;
    result.changed = db_.write([&](db::Transaction& tx) {
        lockOwner(db_, tx, user);
        // Maps id to (body, position) of the current rows; entries are erased as upload records
        // match them, so what remains afterwards is exactly the set of ids to delete.
        std::unordered_map<std::string, std::pair<std::string, std::int64_t>> stored;
        std::vector<std::string> before; // the list as list() reads it now
        for (auto& row :
             tx.query("SELECT id, body, position FROM notes WHERE owner_id = ? ORDER BY position", {user})) {
            before.push_back(row.text(1));
            stored.emplace(row.text(0), std::pair{row.text(1), row.integer(2)});
        }
        // Checked against the list read after lockOwner inside this transaction, so a concurrent
        // sync cannot change the list between the check and the write.
        requireMatch(ifMatch, joinArray(before));
        std::vector<std::string> after; // ... and as it will read
        after.reserve(upload.size());
        json changes = json::array();
        for (std::size_t i = 0; i < upload.size(); ++i) {
            const auto& id = upload[i]->id;
            const auto& text = upload[i]->stored;
            after.push_back(text);
            // Position is the upload index, so a note that only moved still counts as changed.
            // Example: uploading [B, A] over stored [A, B] rewrites both rows, with positions 0
            // and 1.
            const auto position = static_cast<std::int64_t>(i);
            auto it = stored.find(id);
            if (it != stored.end()) {
                const bool same = it->second.first == text && it->second.second == position;
                stored.erase(it);
                if (same) continue;
            }
            changes.push_back({{"id", id}, {"pos", position}, {"body", text}});
        }
        json removed = json::array();
        for (const auto& [id, s] : stored) removed.push_back(id);
        result.etag = entityTagOf(joinArray(after));
        const auto d = db_.dialect();
        if (!changes.empty()) {
            tx.execute(d == db::Dialect::Sqlite ? UpsertNotesSqlite : UpsertNotesPostgres, {user, changes.dump()});
        }
        if (!removed.empty()) tx.execute(deleteByIdsSql(d, "notes"), {user, removed.dump()});
        // The transaction yields whether any row was written; an identical upload gives false and
        // publishes nothing.
        return !changes.empty() || !removed.empty();
    });
    if (result.changed) events_.publish({{user, "SYNC_REQUIRED", {{"type", "SYNC_REQUIRED"}, {"scope", "notes"}}}});
    return result;
}

void addNoteRoutes(Router& router, Accounts& accounts, Notes& notes) {
    router.add("GET", "/notes", [&](const Request& r) {
        std::string list = notes.list(accounts.authenticate(r.bearerToken()));
        const std::string tag = entityTagOf(list);
        // The tag is derived from the exact text that would be returned, so a matching
        // If-None-Match gets notModified's response instead of the list.
        if (auto unchanged = notModified(r, tag)) return *unchanged;
        return withEntityTag(Response::jsonText(std::move(list)), tag);
    });
    router.add("POST", "/notes/sync", [&](const Request& r) {
        auto user = accounts.authenticate(r.bearerToken());
        const UploadResult result = notes.sync(user, r.body, ifMatchOf(r));
        return withEntityTag(Response::json({{"success", true}}), result.etag);
    });
}

} // namespace mireva::service
