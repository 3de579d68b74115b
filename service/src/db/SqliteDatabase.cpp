/*
 * Runs the service's SQL on an SQLite file through a fixed pool of connections. prepareFile first
 * makes the file and its folders private, then each Connection opens the file in WAL mode and
 * keeps its prepared statements. SqliteDatabase::transaction leases an idle connection, wraps the
 * caller's work in BEGIN/COMMIT, and rolls back on any exception. SqliteTransaction binds the
 * parameters, steps the statement and copies each row out as text. A thread-local pointer records
 * the leased connection so that script() can reach it.
 */
#include "db/Database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace mireva::service::db {
namespace {

class SqliteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Builds the message from the connection's own error text when there is a handle, else from the
// result code. Constraint failures are thrown as ConstraintError and skip countError; every other
// failure is counted and thrown as SqliteError.
[[noreturn]] void fail(sqlite3* handle, int rc, const char* what) {
    std::string text = std::string(what) + ": " + (handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc));
    // Extended result codes keep the primary code in the low byte, so masking with 0xff catches
    // every constraint variant.
    if ((rc & 0xff) == SQLITE_CONSTRAINT) throw ConstraintError(text);
    countError();
    throw SqliteError(text);
}

// The database holds password hashes and session keys: its file is the service user's alone
// (0600, in a folder of 0700 when the service makes the folder), whatever the umask. SQLite gives
// the -wal and -shm files it creates the database file's mode.
void prepareFile(const std::string& path) {
    namespace fs = std::filesystem;
    // An in-memory database has no file to protect.
    if (path == ":memory:") return;
    std::vector<fs::path> missing;
    // Walks upward from the file's folder until it reaches one that exists, collecting the missing
    // ones deepest first. For "a/b/x.db" with neither "a" nor "a/b" present, this collects [a/b,
    // a].
    for (auto folder = fs::path(path).parent_path(); !folder.empty() && !fs::exists(folder);
         folder = folder.parent_path()) {
        missing.push_back(folder);
    }
    // Creates the folders in reverse order, top down, because create_directory makes only one
    // level. Only folders made here are set to 0700; existing ones keep their mode.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        fs::create_directory(*it);
        fs::permissions(*it, fs::perms::owner_all, fs::perm_options::replace);
    }
    // The mode given to open is reduced by the umask and only applies when the file is created.
    // The fchmod below sets 0600 exactly, whether the file is new or already existed.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) throw SqliteError("cannot open " + path + ": " + std::strerror(errno));
    const int changed = ::fchmod(fd, S_IRUSR | S_IWUSR);
    // errno is saved before close(), which may overwrite it.
    const int error = errno;
    ::close(fd);
    if (changed != 0) throw SqliteError("cannot make " + path + " private: " + std::strerror(error));
    // Files left by an earlier run with wider rights.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) ::chmod((path + suffix).c_str(), S_IRUSR | S_IWUSR);
}

class Connection {
public:
    // SQLITE_OPEN_NOMUTEX drops SQLite's per-connection locking. The pool's leasing is what keeps
    // each connection on one thread at a time.
    explicit Connection(const std::string& path) {
        int rc = sqlite3_open_v2(path.c_str(), &handle_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            std::string text = handle_ ? sqlite3_errmsg(handle_) : sqlite3_errstr(rc);
            sqlite3_close(handle_);
            throw SqliteError("cannot open " + path + ": " + text);
        }
        // A lock held by another connection is retried for up to 10 seconds before the call fails
        // with busy.
        sqlite3_busy_timeout(handle_, 10000);
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=NORMAL");
        exec("PRAGMA foreign_keys=ON");
    }
    ~Connection() {
        for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
        sqlite3_close(handle_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void exec(const char* sql) {
        char* error = nullptr;
        int rc = sqlite3_exec(handle_, sql, nullptr, nullptr, &error);
        if (rc != SQLITE_OK) {
            std::string text = error ? error : sqlite3_errstr(rc);
            sqlite3_free(error);
            if ((rc & 0xff) == SQLITE_CONSTRAINT) throw ConstraintError(text);
            countError();
            throw SqliteError(text);
        }
    }

    // Prepared once per connection and kept.
    sqlite3_stmt* prepare(std::string_view sql) {
        // The cache is keyed by the exact SQL text, so two spellings of one query are prepared
        // separately.
        std::string key(sql);
        auto it = statements_.find(key);
        if (it != statements_.end()) return it->second;
        sqlite3_stmt* stmt = nullptr;
        // SQLITE_PREPARE_PERSISTENT tells SQLite the statement will be reused many times. The
        // statement lives until the destructor finalizes it.
        int rc = sqlite3_prepare_v3(handle_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                                    nullptr);
        if (rc != SQLITE_OK) fail(handle_, rc, "prepare");
        statements_.emplace(std::move(key), stmt);
        return stmt;
    }

    sqlite3* handle() const { return handle_; }

private:
    sqlite3* handle_ = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

class SqliteTransaction final : public Transaction {
public:
    explicit SqliteTransaction(Connection& c)
        : c_(c) {}

    // Every cell comes back as text or as nullopt for NULL. SQLite converts numbers to their text
    // form.
    Rows query(std::string_view sql, const Params& params) override {
        Rows rows;
        run(sql, params, &rows);
        return rows;
    }
    std::int64_t execute(std::string_view sql, const Params& params) override {
        run(sql, params, nullptr);
        // Counts the rows changed by the statement just run.
        return sqlite3_changes64(c_.handle());
    }

private:
    void run(std::string_view sql, const Params& params, Rows* rows) {
        sqlite3_stmt* stmt = c_.prepare(sql);
        // Resets the cached statement and clears its bindings on every exit, including a throw
        // from bind or step, so the next use starts clean.
        struct Reset {
            sqlite3_stmt* s;
            ~Reset() {
                sqlite3_reset(s);
                sqlite3_clear_bindings(s);
            }
        } reset{stmt};
        for (std::size_t i = 0; i < params.size(); ++i) {
            // SQLite parameters are numbered from 1, so params[0] binds to ?1.
            int index = static_cast<int>(i + 1);
            int rc = std::visit(
                [&](const auto& v) -> int {
                    using T = std::decay_t<decltype(v)>;
                    if constexpr (std::is_same_v<T, std::nullptr_t>) {
                        return sqlite3_bind_null(stmt, index);
                    } else if constexpr (std::is_same_v<T, std::int64_t>) {
                        return sqlite3_bind_int64(stmt, index, v);
                    } else {
                        // SQLITE_TRANSIENT makes SQLite copy the text, since the parameter's
                        // storage may not outlive the step.
                        return sqlite3_bind_text(stmt, index, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
                    }
                },
                params[i]);
            if (rc != SQLITE_OK) fail(c_.handle(), rc, "bind");
        }
        for (;;) {
            int rc = sqlite3_step(stmt);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) fail(c_.handle(), rc, "step");
            // With no row sink, as for execute(), the statement is still stepped to SQLITE_DONE
            // and its rows are discarded.
            if (!rows) continue;
            int n = sqlite3_column_count(stmt);
            std::vector<std::optional<std::string>> cells;
            cells.reserve(static_cast<std::size_t>(n));
            for (int col = 0; col < n; ++col) {
                if (sqlite3_column_type(stmt, col) == SQLITE_NULL) {
                    cells.emplace_back(std::nullopt);
                } else {
                    // The text is read before its byte count, the order SQLite requires for the
                    // count to match the converted text. The explicit length keeps embedded NUL
                    // bytes.
                    auto text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
                    cells.emplace_back(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, col))));
                }
            }
            rows->emplace_back(std::move(cells));
        }
    }

    Connection& c_;
};

class SqliteDatabase final : public Database {
public:
    SqliteDatabase(const std::string& path, int poolSize) {
        prepareFile(path);
        // A pool size of zero or less still gets one connection.
        for (int i = 0; i < std::max(poolSize, 1); ++i) {
            idle_.push_back(std::make_unique<Connection>(path));
        }
    }

    Dialect dialect() const override { return Dialect::Sqlite; }

    void script(Transaction& tx, std::string_view sql) override {
        // Only called inside transaction(); the connection is the one leased to tx.
        (void)tx;
        current()->exec(std::string(sql).c_str());
    }

protected:
    // The Return guard hands the connection back on both the normal and the exception path.
    void transaction(bool write, const std::function<void(Transaction&)>& fn) override {
        auto conn = lease();
        struct Return {
            SqliteDatabase* db;
            std::unique_ptr<Connection>& c;
            ~Return() { db->giveBack(std::move(c)); }
        } giveBack{this, conn};
        currentConnection() = conn.get();
        // BEGIN IMMEDIATE takes the write lock at the start, so competing writers wait on the busy
        // timeout there. A plain BEGIN takes no lock until the first read.
        conn->exec(write ? "BEGIN IMMEDIATE" : "BEGIN");
        try {
            SqliteTransaction tx(*conn);
            fn(tx);
            conn->exec("COMMIT");
        } catch (...) {
            // The rollback's own result is ignored so the original exception is rethrown
            // unchanged.
            sqlite3_exec(conn->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
            currentConnection() = nullptr;
            throw;
        }
        currentConnection() = nullptr;
    }

private:
    // Thread-local, so script() finds the connection leased by the transaction running on the same
    // thread.
    static Connection*& currentConnection() {
        thread_local Connection* c = nullptr;
        return c;
    }
    Connection* current() {
        if (!currentConnection()) throw std::logic_error("script outside a transaction");
        return currentConnection();
    }

    std::unique_ptr<Connection> lease() {
        std::unique_lock lock(mutex_);
        // Blocks until giveBack returns a connection. At most poolSize transactions run at once.
        available_.wait(lock, [&] { return !idle_.empty(); });
        auto c = std::move(idle_.back());
        idle_.pop_back();
        return c;
    }
    void giveBack(std::unique_ptr<Connection> c) {
        {
            std::lock_guard lock(mutex_);
            idle_.push_back(std::move(c));
        }
        // Notifies after releasing the lock, so the woken waiter does not block on the mutex at
        // once.
        available_.notify_one();
    }

    std::mutex mutex_;
    std::condition_variable available_;
    std::vector<std::unique_ptr<Connection>> idle_;
};

} // namespace

std::unique_ptr<Database> openSqlite(const std::string& path, int poolSize) {
    return std::make_unique<SqliteDatabase>(path, poolSize);
}

} // namespace mireva::service::db
