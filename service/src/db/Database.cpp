/*
 * Counts failed database statements for the whole process, reads a text cell as an integer, and
 * picks the back end from the URL prefix.
 */
#include "db/Database.h"

#include <atomic>
#include <charconv>

namespace mireva::service::db {

namespace {
std::atomic<std::uint64_t> errors{0};
}

std::uint64_t errorCount() {
    return errors.load(std::memory_order_relaxed);
}
void countError() {
    errors.fetch_add(1, std::memory_order_relaxed);
}

// A NULL cell reads as 0. Text that does not start with a number throws.
std::int64_t Row::integer(std::size_t i) const {
    const auto& cell = cells_.at(i);
    if (!cell) return 0;
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(cell->data(), cell->data() + cell->size(), value);
    if (ec != std::errc()) throw std::runtime_error("column is not an integer");
    return value;
}

std::unique_ptr<Database> open(const std::string& url, int poolSize) {
    // The prefix is cut off, so "sqlite:/data/app.db" opens "/data/app.db".
    if (url.rfind("sqlite:", 0) == 0) {
        return openSqlite(url.substr(7), poolSize);
    }
    if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0) {
        return openPostgres(url, poolSize);
    }
    throw std::invalid_argument("database must be sqlite:PATH or a postgresql:// URL");
}

} // namespace mireva::service::db
