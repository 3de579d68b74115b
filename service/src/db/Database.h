#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace mireva::service::db {

// A statement parameter. Statements are always prepared: outside input travels only here.
using Param = std::variant<std::nullptr_t, std::int64_t, std::string>;
using Params = std::vector<Param>;

// One result row; every cell is text or NULL whatever the back end.
class Row {
public:
    explicit Row(std::vector<std::optional<std::string>> cells)
        : cells_(std::move(cells)) {}
    bool isNull(std::size_t i) const { return !cells_.at(i).has_value(); }
    const std::optional<std::string>& optText(std::size_t i) const { return cells_.at(i); }
    std::string text(std::size_t i) const { return cells_.at(i).value_or(std::string()); }
    std::int64_t integer(std::size_t i) const;
    std::size_t size() const { return cells_.size(); }

private:
    std::vector<std::optional<std::string>> cells_;
};
using Rows = std::vector<Row>;

// A unique or other constraint refused a write (a duplicate phone, for instance).
class ConstraintError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One open transaction on one connection. SQL uses "?" placeholders on both back ends.
class Transaction {
public:
    virtual ~Transaction() = default;
    virtual Rows query(std::string_view sql, const Params& params = {}) = 0;
    // Returns the number of rows changed.
    virtual std::int64_t execute(std::string_view sql, const Params& params = {}) = 0;

    std::optional<Row> one(std::string_view sql, const Params& params = {}) {
        auto rows = query(sql, params);
        if (rows.empty()) return std::nullopt;
        return std::move(rows.front());
    }
};

enum class Dialect { Sqlite, Postgres };

class Database {
public:
    virtual ~Database() = default;
    virtual Dialect dialect() const = 0;

    // Runs fn in one transaction: committed when fn returns, rolled back when it throws.
    // Writers are serialised on SQLite (BEGIN IMMEDIATE) so that busy upgrades cannot fail.
    template <class F> auto write(F&& fn) { return run(true, std::forward<F>(fn)); }
    template <class F> auto read(F&& fn) { return run(false, std::forward<F>(fn)); }

    // Runs a fixed multi-statement script (migrations) inside the given transaction. Never
    // pass outside input.
    virtual void script(Transaction& tx, std::string_view sql) = 0;

protected:
    virtual void transaction(bool write, const std::function<void(Transaction&)>& fn) = 0;

private:
    template <class F> auto run(bool write, F&& fn) {
        using R = std::invoke_result_t<F, Transaction&>;
        if constexpr (std::is_void_v<R>) {
            transaction(write, [&](Transaction& tx) { fn(tx); });
        } else {
            std::optional<R> result;
            transaction(write, [&](Transaction& tx) { result.emplace(fn(tx)); });
            return std::move(*result);
        }
    }
};

// "sqlite:PATH" or "postgresql://…" / "postgres://…". poolSize connections at most.
std::unique_ptr<Database> open(const std::string& url, int poolSize);

std::unique_ptr<Database> openSqlite(const std::string& path, int poolSize);
std::unique_ptr<Database> openPostgres(const std::string& url, int poolSize);

// Failed statements and connections of this process on any back end (constraint refusals, which
// the callers expect, are not counted); countError() counts one.
std::uint64_t errorCount();
void countError();

// Applies every numbered migration that the database has not seen yet, in order.
void migrate(Database& database);

} // namespace mireva::service::db
