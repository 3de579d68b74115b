// The floor a task list upload is measured against: one SQLite connection (WAL,
// synchronous=NORMAL) replacing a user's whole list in one transaction, alternating two lists.
//   service_write_floor DB_FILE LIST_A.json LIST_B.json SECONDS
// Prints "replaces_per_second N" and "cpu_ms_per_replace N". The table has the shape of the
// service's task table.
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Record {
    std::string id, body, text;
};

std::vector<Record> readList(const char* path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<Record> out;
    for (const auto& r : nlohmann::json::parse(text.str())) {
        out.push_back({r.at("id").get<std::string>(), r.dump(), r.value("text", std::string())});
    }
    return out;
}

void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
    }
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void exec(sqlite3* db, const char* sql) {
    check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s DB_FILE LIST_A.json LIST_B.json SECONDS\n", argv[0]);
        return 2;
    }
    try {
        const std::vector<Record> lists[2] = {readList(argv[2]), readList(argv[3])};
        const double seconds = std::stod(argv[4]);
        sqlite3* db = nullptr;
        check(sqlite3_open(argv[1], &db), db, "open");
        exec(db, "PRAGMA journal_mode=WAL");
        exec(db, "PRAGMA synchronous=NORMAL");
        exec(db, "CREATE TABLE IF NOT EXISTS todos (owner_id BIGINT NOT NULL, id TEXT NOT NULL, position BIGINT "
                 "NOT NULL, body TEXT NOT NULL, task_text TEXT NOT NULL DEFAULT '', assignee_id BIGINT, completed "
                 "BIGINT NOT NULL DEFAULT 0, sms_reminder BIGINT NOT NULL DEFAULT 0, reminder_at BIGINT, due_date "
                 "TEXT, PRIMARY KEY (owner_id, id))");
        sqlite3_stmt* remove = nullptr;
        sqlite3_stmt* insert = nullptr;
        check(sqlite3_prepare_v2(db, "DELETE FROM todos WHERE owner_id = 1", -1, &remove, nullptr), db, "prepare");
        check(sqlite3_prepare_v2(db,
                                 "INSERT INTO todos (owner_id, id, position, body, task_text) VALUES (1, ?, ?, ?, ?)",
                                 -1, &insert, nullptr),
              db, "prepare");
        const double cpuAtStart = cpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        long done = 0;
        double elapsed = 0;
        while (elapsed < seconds) {
            exec(db, "BEGIN IMMEDIATE");
            check(sqlite3_step(remove), db, "delete");
            sqlite3_reset(remove);
            std::int64_t position = 0;
            for (const auto& r : lists[done % 2]) {
                sqlite3_bind_text(insert, 1, r.id.data(), static_cast<int>(r.id.size()), SQLITE_STATIC);
                sqlite3_bind_int64(insert, 2, position++);
                sqlite3_bind_text(insert, 3, r.body.data(), static_cast<int>(r.body.size()), SQLITE_STATIC);
                sqlite3_bind_text(insert, 4, r.text.data(), static_cast<int>(r.text.size()), SQLITE_STATIC);
                check(sqlite3_step(insert), db, "insert");
                sqlite3_reset(insert);
            }
            exec(db, "COMMIT");
            ++done;
            elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        sqlite3_finalize(remove);
        sqlite3_finalize(insert);
        sqlite3_close(db);
        std::printf("replaces_per_second %.1f\n", static_cast<double>(done) / elapsed);
        std::printf("cpu_ms_per_replace %.3f\n", (cpuSeconds() - cpuAtStart) * 1000 / static_cast<double>(done));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "write floor: %s\n", e.what());
        return 1;
    }
    return 0;
}
