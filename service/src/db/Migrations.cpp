/*
 * Brings a database's schema up to the newest numbered migration, applying each version once, on
 * SQLite or PostgreSQL. migrate() runs in a single write transaction. It makes sure
 * schema_migrations exists, reads the highest version recorded there, then runs each later entry
 * of migrations in array order and records each one as it goes. forDialect() fills in the
 * auto-numbered key placeholder, and an entry's PostgreSQL text replaces its shared text when one
 * is given. On PostgreSQL, an advisory lock held for the transaction makes instances that start at
 * the same time apply the list one after another.
 */
#include "db/Database.h"

#include <spdlog/spdlog.h>

#include <ctime>

namespace mireva::service::db {
namespace {

// Numbered migrations, applied in order and recorded in schema_migrations. Append new ones at
// the end; never edit one that has shipped. "%ID%" becomes the dialect's auto-numbered key.
struct Migration {
    // Must rise along the array. migrate() skips every entry at or below the highest recorded
    // version, so an entry added with a lower number than one already applied is never run.
    int version;
    // Shared text for both back ends, run through Database::script as one multi-statement script.
    // It may contain "%ID%".
    const char* sql;
    const char* postgres = nullptr; // when PostgreSQL needs its own text
};

// In entry 5, the shared SQLite text bumps the revision once per row: a trigger first creates the
// user's row at 0 and then adds one, so a user's first change leaves revision 1. The PostgreSQL
// text upserts 1 or adds one per statement, so it also starts at 1. Entry 3 maps a NULL user_id to
// 0 because user_id becomes part of the new primary key.
constexpr Migration migrations[] = {
    {1, R"sql(
CREATE TABLE users (
    id %ID%,
    phone TEXT NOT NULL UNIQUE,
    password_hash TEXT,
    nickname TEXT NOT NULL DEFAULT '',
    sms_phone TEXT,
    sms_used BIGINT NOT NULL DEFAULT 0,
    sms_quota BIGINT NOT NULL DEFAULT 0,
    avatar TEXT,
    wechat_id TEXT UNIQUE,
    created_at BIGINT NOT NULL
);
CREATE TABLE sessions (
    token_hash TEXT PRIMARY KEY,
    user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    created_at BIGINT NOT NULL,
    expires_at BIGINT NOT NULL
);
CREATE INDEX sessions_by_user ON sessions(user_id);
CREATE TABLE codes (
    purpose TEXT NOT NULL,
    phone TEXT NOT NULL,
    user_id BIGINT,
    code_hash TEXT NOT NULL,
    expires_at BIGINT NOT NULL,
    tries BIGINT NOT NULL DEFAULT 0,
    PRIMARY KEY (purpose, phone)
);
CREATE TABLE rate_counters (
    bucket TEXT NOT NULL,
    window_start BIGINT NOT NULL,
    count BIGINT NOT NULL,
    PRIMARY KEY (bucket, window_start)
);
CREATE TABLE wechat_sessions (
    id_hash TEXT PRIMARY KEY,
    status TEXT NOT NULL,
    user_id BIGINT REFERENCES users(id) ON DELETE CASCADE,
    expires_at BIGINT NOT NULL
);
CREATE TABLE service_keys (
    name TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
)sql"},
    {2, R"sql(
CREATE TABLE todos (
    owner_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    id TEXT NOT NULL,
    position BIGINT NOT NULL,
    body TEXT NOT NULL,
    task_text TEXT NOT NULL DEFAULT '',
    assignee_id BIGINT,
    completed BIGINT NOT NULL DEFAULT 0,
    sms_reminder BIGINT NOT NULL DEFAULT 0,
    reminder_at BIGINT,
    due_date TEXT,
    PRIMARY KEY (owner_id, id)
);
CREATE INDEX todos_by_assignee ON todos(assignee_id);
CREATE INDEX todos_with_reminder ON todos(sms_reminder, completed);
CREATE TABLE notes (
    owner_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    id TEXT NOT NULL,
    position BIGINT NOT NULL,
    body TEXT NOT NULL,
    PRIMARY KEY (owner_id, id)
);
CREATE TABLE team_links (
    user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    member_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    created_at BIGINT NOT NULL,
    PRIMARY KEY (user_id, member_id)
);
CREATE TABLE team_codes (
    user_id BIGINT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
    code TEXT NOT NULL,
    expires_at BIGINT NOT NULL
);
CREATE TABLE sms_deliveries (
    owner_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    todo_id TEXT NOT NULL,
    due_at BIGINT NOT NULL,
    sent_at BIGINT NOT NULL,
    PRIMARY KEY (owner_id, todo_id, due_at)
);
)sql"},
    // Codes are kept per account too: two accounts asking a code for one new phone each keep theirs.
    {3, R"sql(
CREATE TABLE codes_by_account (
    purpose TEXT NOT NULL,
    phone TEXT NOT NULL,
    user_id BIGINT NOT NULL DEFAULT 0,
    code_hash TEXT NOT NULL,
    expires_at BIGINT NOT NULL,
    tries BIGINT NOT NULL DEFAULT 0,
    PRIMARY KEY (purpose, phone, user_id)
);
INSERT INTO codes_by_account (purpose, phone, user_id, code_hash, expires_at, tries)
    SELECT purpose, phone, COALESCE(user_id, 0), code_hash, expires_at, tries FROM codes;
DROP TABLE codes;
ALTER TABLE codes_by_account RENAME TO codes;
)sql"},
    // Operators (granted from the command line only), their console sessions, the audit of their
    // edits, disabled accounts, last activity and SMS counted per day for the operators' figures.
    {4, R"sql(
ALTER TABLE users ADD COLUMN disabled BIGINT NOT NULL DEFAULT 0;
ALTER TABLE users ADD COLUMN last_active_at BIGINT;
CREATE INDEX users_by_signup ON users(created_at, id);
CREATE INDEX users_by_activity ON users((COALESCE(last_active_at, 0)), id);
CREATE TABLE operators (
    user_id BIGINT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
    granted_at BIGINT NOT NULL
);
CREATE TABLE operator_sessions (
    token_hash TEXT PRIMARY KEY,
    operator_id BIGINT NOT NULL REFERENCES operators(user_id) ON DELETE CASCADE,
    created_at BIGINT NOT NULL,
    expires_at BIGINT NOT NULL
);
CREATE INDEX operator_sessions_by_operator ON operator_sessions(operator_id);
CREATE TABLE audit_log (
    id %ID%,
    at BIGINT NOT NULL,
    operator_id BIGINT NOT NULL,
    user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    field TEXT NOT NULL,
    old_value TEXT,
    new_value TEXT
);
CREATE INDEX audit_by_user ON audit_log(user_id, at);
CREATE TABLE sms_daily (
    day TEXT PRIMARY KEY,
    sent BIGINT NOT NULL DEFAULT 0,
    failed BIGINT NOT NULL DEFAULT 0
);
)sql"},
    // Each user's list revision: moved by every change of the user's tasks or bindings (the
    // triggers cover every code path), read before a list so that a stored copy of the list can
    // be answered while the revision stands, on every instance.
    {5, R"sql(
CREATE TABLE list_revisions (
    user_id BIGINT PRIMARY KEY,
    revision BIGINT NOT NULL
);
CREATE TRIGGER todos_revision_insert AFTER INSERT ON todos BEGIN
    INSERT INTO list_revisions (user_id, revision) SELECT NEW.owner_id, 0
        WHERE NOT EXISTS (SELECT 1 FROM list_revisions WHERE user_id = NEW.owner_id);
    UPDATE list_revisions SET revision = revision + 1 WHERE user_id = NEW.owner_id;
END;
CREATE TRIGGER todos_revision_update AFTER UPDATE ON todos BEGIN
    INSERT INTO list_revisions (user_id, revision) SELECT NEW.owner_id, 0
        WHERE NOT EXISTS (SELECT 1 FROM list_revisions WHERE user_id = NEW.owner_id);
    UPDATE list_revisions SET revision = revision + 1 WHERE user_id IN (NEW.owner_id, OLD.owner_id);
END;
CREATE TRIGGER todos_revision_delete AFTER DELETE ON todos BEGIN
    INSERT INTO list_revisions (user_id, revision) SELECT OLD.owner_id, 0
        WHERE NOT EXISTS (SELECT 1 FROM list_revisions WHERE user_id = OLD.owner_id);
    UPDATE list_revisions SET revision = revision + 1 WHERE user_id = OLD.owner_id;
END;
CREATE TRIGGER team_links_revision_insert AFTER INSERT ON team_links BEGIN
    INSERT INTO list_revisions (user_id, revision) SELECT NEW.user_id, 0
        WHERE NOT EXISTS (SELECT 1 FROM list_revisions WHERE user_id = NEW.user_id);
    UPDATE list_revisions SET revision = revision + 1 WHERE user_id = NEW.user_id;
END;
CREATE TRIGGER team_links_revision_update AFTER UPDATE ON team_links BEGIN
    INSERT INTO list_revisions (user_id, revision) SELECT NEW.user_id, 0
        WHERE NOT EXISTS (SELECT 1 FROM list_revisions WHERE user_id = NEW.user_id);
    UPDATE list_revisions SET revision = revision + 1 WHERE user_id IN (NEW.user_id, OLD.user_id);
END;
CREATE TRIGGER team_links_revision_delete AFTER DELETE ON team_links BEGIN
    INSERT INTO list_revisions (user_id, revision) SELECT OLD.user_id, 0
        WHERE NOT EXISTS (SELECT 1 FROM list_revisions WHERE user_id = OLD.user_id);
    UPDATE list_revisions SET revision = revision + 1 WHERE user_id = OLD.user_id;
END;
)sql",
     // One bump per statement and user (not per row), users in id order.
     R"sql(
CREATE TABLE list_revisions (
    user_id BIGINT PRIMARY KEY,
    revision BIGINT NOT NULL
);
CREATE FUNCTION todos_bump_revisions() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    INSERT INTO list_revisions (user_id, revision) SELECT DISTINCT owner_id, 1 FROM changed_rows ORDER BY 1
        ON CONFLICT (user_id) DO UPDATE SET revision = list_revisions.revision + 1;
    RETURN NULL;
END $$;
CREATE FUNCTION team_links_bump_revisions() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    INSERT INTO list_revisions (user_id, revision) SELECT DISTINCT user_id, 1 FROM changed_rows ORDER BY 1
        ON CONFLICT (user_id) DO UPDATE SET revision = list_revisions.revision + 1;
    RETURN NULL;
END $$;
CREATE TRIGGER todos_revision_insert AFTER INSERT ON todos REFERENCING NEW TABLE AS changed_rows
    FOR EACH STATEMENT EXECUTE FUNCTION todos_bump_revisions();
CREATE TRIGGER todos_revision_update AFTER UPDATE ON todos REFERENCING OLD TABLE AS changed_rows
    FOR EACH STATEMENT EXECUTE FUNCTION todos_bump_revisions();
CREATE TRIGGER todos_revision_delete AFTER DELETE ON todos REFERENCING OLD TABLE AS changed_rows
    FOR EACH STATEMENT EXECUTE FUNCTION todos_bump_revisions();
CREATE TRIGGER team_links_revision_insert AFTER INSERT ON team_links REFERENCING NEW TABLE AS changed_rows
    FOR EACH STATEMENT EXECUTE FUNCTION team_links_bump_revisions();
CREATE TRIGGER team_links_revision_update AFTER UPDATE ON team_links REFERENCING OLD TABLE AS changed_rows
    FOR EACH STATEMENT EXECUTE FUNCTION team_links_bump_revisions();
CREATE TRIGGER team_links_revision_delete AFTER DELETE ON team_links REFERENCING OLD TABLE AS changed_rows
    FOR EACH STATEMENT EXECUTE FUNCTION team_links_bump_revisions();
)sql"},
};

// Replaces every "%ID%". For example, "id %ID%," becomes "id INTEGER PRIMARY KEY," on SQLite and
// "id BIGSERIAL PRIMARY KEY," on PostgreSQL.
std::string forDialect(std::string sql, Dialect dialect) {
    const std::string id = dialect == Dialect::Sqlite ? "INTEGER PRIMARY KEY" : "BIGSERIAL PRIMARY KEY";
    // Searching again from the start is enough because the replacement never contains the
    // placeholder, so the loop runs once per occurrence and then ends.
    for (auto pos = sql.find("%ID%"); pos != std::string::npos; pos = sql.find("%ID%")) {
        sql.replace(pos, 4, id);
    }
    return sql;
}

} // namespace

void migrate(Database& database) {
    // The whole run is one transaction. If any migration throws, its statements and every
    // schema_migrations row written in this run roll back, and the next start resumes from the
    // same version.
    database.write([&](Transaction& tx) {
        // Other instances' migrate() calls block on the same lock key until this transaction
        // commits. They then read the versions it recorded and skip them.
        if (database.dialect() == Dialect::Postgres) {
            // Several instances may start at once on one database.
            tx.query("SELECT pg_advisory_xact_lock(7262347)");
        }
        // This text is fixed, so script() is used. IF NOT EXISTS lets it run on every start.
        database.script(tx, "CREATE TABLE IF NOT EXISTS schema_migrations (version BIGINT PRIMARY KEY, "
                            "applied_at BIGINT NOT NULL)");
        // MAX over an empty table is NULL, so COALESCE yields 0 and a new database gets every
        // migration. An aggregate always returns one row, so one() has a value here.
        std::int64_t current = tx.one("SELECT COALESCE(MAX(version), 0) FROM schema_migrations")->integer(0);
        for (const auto& m : migrations) {
            // For example, with versions 1 to 3 recorded, current is 3 and only 4 and 5 run.
            if (m.version <= current) continue;
            spdlog::info("applying database migration {}", m.version);
            // The PostgreSQL text is used only on PostgreSQL and only when the entry has one.
            // Every other case runs the shared text.
            const bool own = database.dialect() == Dialect::Postgres && m.postgres;
            database.script(tx, forDialect(own ? m.postgres : m.sql, database.dialect()));
            // The version is recorded after its script and in the same transaction, so it is
            // marked applied only together with its schema changes. applied_at is seconds times
            // 1000, so 1000 s is stored as 1000000.
            tx.execute("INSERT INTO schema_migrations (version, applied_at) VALUES (?, ?)",
                       {std::int64_t{m.version}, static_cast<std::int64_t>(std::time(nullptr)) * 1000});
        }
    });
}

} // namespace mireva::service::db
