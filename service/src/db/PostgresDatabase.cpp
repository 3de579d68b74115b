/*
 * Implements Database on PostgreSQL through libpq, with a bounded pool of connections.
 * transaction() leases a connection and marks it as the thread's current one so script() can reach
 * it. It wraps fn in BEGIN/COMMIT, rolls back on any exception, and then returns the connection to
 * the pool. Each statement is prepared once per connection after its "?" placeholders are
 * numbered, runs with all parameters sent as text, and returns every cell as text or NULL.
 * Failures go through fail(), which turns constraint violations into ConstraintError and counts
 * the rest.
 */
#include "db/Database.h"

#include <libpq-fe.h>

#include <condition_variable>
#include <mutex>
#include <unordered_map>

namespace mireva::service::db {
namespace {

class PgError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Clears the result on every path, including when fail() throws.
struct ResultGuard {
    PGresult* r;
    ~ResultGuard() { PQclear(r); }
};

// SQLSTATE class 23 is an integrity constraint violation, so those errors become ConstraintError
// and are not counted. Any other failure, or one with no result, is counted and thrown as PgError.
[[noreturn]] void fail(PGconn* conn, PGresult* result, const char* what) {
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    std::string text = std::string(what) + ": " + PQerrorMessage(conn);
    if (state && std::string_view(state).substr(0, 2) == "23") throw ConstraintError(text);
    countError();
    throw PgError(text);
}

// "?" placeholders become "$1", "$2", … outside quoted text.
std::string numberPlaceholders(std::string_view sql) {
    // For example, "a = ? AND b = '?' AND c = ?" becomes "a = $1 AND b = '?' AND c = $2".
    std::string out;
    int n = 0;
    char quote = 0;
    for (char c : sql) {
        if (quote) {
            if (c == quote) quote = 0;
            out.push_back(c);
        } else if (c == '\'' || c == '"') {
            quote = c;
            out.push_back(c);
        } else if (c == '?') {
            out += "$" + std::to_string(++n);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

class Connection {
public:
    explicit Connection(const std::string& url)
        : conn_(PQconnectdb(url.c_str())) {
        // PQconnectdb returns a connection object even when it fails, so that object is finished
        // here before throwing.
        if (PQstatus(conn_) != CONNECTION_OK) {
            std::string text = PQerrorMessage(conn_);
            PQfinish(conn_);
            countError();
            throw PgError("cannot connect to PostgreSQL: " + text);
        }
        // Keeps server notices below warning level from being sent to this client.
        simple("SET client_min_messages TO warning");
    }
    ~Connection() { PQfinish(conn_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool healthy() const { return PQstatus(conn_) == CONNECTION_OK; }

    // PQexec accepts several statements in one text, which script() relies on for migrations.
    void simple(const std::string& sql) {
        ResultGuard r{PQexec(conn_, sql.c_str())};
        auto status = PQresultStatus(r.r);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail(conn_, r.r, "statement");
    }

    // Prepared once per connection and kept under a generated name.
    const std::string& prepare(std::string_view sql) {
        std::string key(sql);
        auto it = statements_.find(key);
        if (it != statements_.end()) return it->second;
        // Names run s1, s2, … in order of first use. The map only grows, so a name is never reused
        // on a connection.
        std::string name = "s" + std::to_string(statements_.size() + 1);
        std::string text = numberPlaceholders(sql);
        ResultGuard r{PQprepare(conn_, name.c_str(), text.c_str(), 0, nullptr)};
        if (PQresultStatus(r.r) != PGRES_COMMAND_OK) fail(conn_, r.r, "prepare");
        return statements_.emplace(std::move(key), std::move(name)).first->second;
    }

    PGconn* handle() const { return conn_; }

private:
    PGconn* conn_;
    std::unordered_map<std::string, std::string> statements_;
};

class PgTransaction final : public Transaction {
public:
    explicit PgTransaction(Connection& c)
        : c_(c) {}

    Rows query(std::string_view sql, const Params& params) override {
        Rows rows;
        run(sql, params, &rows);
        return rows;
    }
    std::int64_t execute(std::string_view sql, const Params& params) override { return run(sql, params, nullptr); }

private:
    std::int64_t run(std::string_view sql, const Params& params, Rows* rows) {
        const std::string& name = c_.prepare(sql);
        // Holds the text of integer parameters so the pointers in values stay valid until the
        // call. A null parameter keeps a null pointer, which libpq sends as SQL NULL.
        std::vector<std::string> texts(params.size());
        std::vector<const char*> values(params.size(), nullptr);
        for (std::size_t i = 0; i < params.size(); ++i) {
            if (auto v = std::get_if<std::int64_t>(&params[i])) {
                texts[i] = std::to_string(*v);
                values[i] = texts[i].c_str();
            } else if (auto s = std::get_if<std::string>(&params[i])) {
                values[i] = s->c_str();
            }
        }
        // Null length and format arrays mean the parameters are sent as text. The final 0 asks for
        // text results, which matches Row.
        ResultGuard r{PQexecPrepared(c_.handle(), name.c_str(), static_cast<int>(values.size()), values.data(), nullptr,
                                     nullptr, 0)};
        auto status = PQresultStatus(r.r);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail(c_.handle(), r.r, "execute");
        if (rows) {
            int n = PQntuples(r.r), cols = PQnfields(r.r);
            rows->reserve(static_cast<std::size_t>(n));
            for (int row = 0; row < n; ++row) {
                std::vector<std::optional<std::string>> cells;
                cells.reserve(static_cast<std::size_t>(cols));
                for (int col = 0; col < cols; ++col) {
                    if (PQgetisnull(r.r, row, col)) {
                        cells.emplace_back(std::nullopt);
                    } else {
                        cells.emplace_back(std::string(PQgetvalue(r.r, row, col),
                                                       static_cast<std::size_t>(PQgetlength(r.r, row, col))));
                    }
                }
                rows->emplace_back(std::move(cells));
            }
        }
        const char* affected = PQcmdTuples(r.r);
        // PQcmdTuples gives an empty string for commands that report no row count, and that counts
        // as 0.
        return affected && *affected ? std::stoll(affected) : 0;
    }

    Connection& c_;
};

class PostgresDatabase final : public Database {
public:
    // capacity_ is at least 1, so poolSize 0 still allows one connection.
    PostgresDatabase(std::string url, int poolSize)
        : url_(std::move(url))
        , capacity_(std::max(poolSize, 1)) {
        // Fail at start, not at the first request, when the server cannot be reached.
        giveBack(std::make_unique<Connection>(url_));
        // Counts the first connection, which giveBack() has just put in idle_.
        ++opened_;
    }

    Dialect dialect() const override { return Dialect::Postgres; }

    void script(Transaction& tx, std::string_view sql) override {
        (void)tx;
        // Only the current thread's connection inside transaction() is set, so tx is ignored and
        // this must be called from fn on the same thread.
        if (!currentConnection()) throw std::logic_error("script outside a transaction");
        currentConnection()->simple(std::string(sql));
    }

protected:
    void transaction(bool write, const std::function<void(Transaction&)>& fn) override {
        auto conn = lease();
        // Declared after conn, so it runs before conn is destroyed on both paths. It clears the
        // thread's current connection and returns the connection to the pool, or drops it if it is
        // broken.
        struct Return {
            PostgresDatabase* db;
            std::unique_ptr<Connection>& c;
            ~Return() {
                currentConnection() = nullptr;
                db->giveBack(std::move(c));
            }
        } giveBack{this, conn};
        currentConnection() = conn.get();
        conn->simple(write ? "BEGIN" : "BEGIN READ ONLY");
        try {
            PgTransaction tx(*conn);
            fn(tx);
            conn->simple("COMMIT");
        } catch (...) {
            // ROLLBACK is sent only on a live connection. Its result is cleared and any error is
            // ignored, so the original exception is rethrown.
            if (conn->healthy()) {
                ResultGuard r{PQexec(conn->handle(), "ROLLBACK")};
            }
            throw;
        }
    }

private:
    static Connection*& currentConnection() {
        thread_local Connection* c = nullptr;
        return c;
    }

    std::unique_ptr<Connection> lease() {
        std::unique_lock lock(mutex_);
        // Waits until a pooled connection is free or fewer than capacity_ are open. The most
        // recently returned connection is reused first.
        available_.wait(lock, [&] { return !idle_.empty() || opened_ < capacity_; });
        if (!idle_.empty()) {
            auto c = std::move(idle_.back());
            idle_.pop_back();
            return c;
        }
        // The slot is taken before unlocking, so connecting does not hold the mutex. If connecting
        // throws, the slot is released and one waiter is woken.
        ++opened_;
        lock.unlock();
        try {
            return std::make_unique<Connection>(url_);
        } catch (...) {
            std::lock_guard again(mutex_);
            --opened_;
            available_.notify_one();
            throw;
        }
    }
    void giveBack(std::unique_ptr<Connection> c) {
        {
            std::lock_guard lock(mutex_);
            if (c && c->healthy()) {
                idle_.push_back(std::move(c));
            } else {
                --opened_; // a broken connection is dropped and reopened on demand
            }
        }
        // A waiter is woken either way, because either a connection is idle again or a slot has
        // been freed.
        available_.notify_one();
    }

    std::string url_;
    int capacity_;
    int opened_ = 0;
    std::mutex mutex_;
    std::condition_variable available_;
    std::vector<std::unique_ptr<Connection>> idle_;
};

} // namespace

std::unique_ptr<Database> openPostgres(const std::string& url, int poolSize) {
    return std::make_unique<PostgresDatabase>(url, poolSize);
}

} // namespace mireva::service::db
