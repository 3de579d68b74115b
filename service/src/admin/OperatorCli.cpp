/*
 * Implements the `operator` command line. It parses one grant, revoke or list subcommand and the
 * database location with CLI11, checks the phone, opens and migrates the database, then runs the
 * chosen action in a single transaction and prints one line per outcome. Grant and revoke find the
 * account by phone; revoke also deletes the account's console sessions in the same write as the
 * role. Exit codes are 0 on success, 1 for a missing account or role or any exception, 2 for an
 * invalid phone, and CLI11's own code for parse errors and help.
 */
#include "admin/OperatorCli.h"

#include "Config.h"
#include "accounts/Validation.h"
#include "admin/Operators.h"
#include "db/Database.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <ctime>

namespace mireva::service {
namespace {

// Milliseconds are truncated to whole seconds, so 1500 ms prints as second 1. The 32-byte buffer
// holds the 23-character "YYYY-MM-DD HH:MM:SS UTC" form plus its terminator for four-digit years.
std::string utcTime(std::int64_t ms) {
    const std::time_t seconds = ms / 1000;
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return text;
}

// Reads the system clock directly; its only use here is the granted_at of a new operator.
std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

int runOperatorCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    // The configured default, replaced by MIREVA_DATABASE when set and by --database when given.
    std::string database = Config{}.database;
    std::string phone;
    CLI::App app{"mireva-server operator: grants, revokes and lists the operator role of existing accounts.\n"
                 "An operator signs in to the console at /super-admin with the account's own password or a "
                 "login code.",
                 "mireva-server operator"};
    // Lets options of the main command, such as --database, also appear after the subcommand name.
    app.fallthrough();
    app.add_option("--database", database, "sqlite:PATH, or a postgresql:// connection URL")
        ->envname("MIREVA_DATABASE")
        ->capture_default_str();
    auto* grant = app.add_subcommand("grant", "Make the account with this phone an operator");
    grant->add_option("PHONE", phone, "The account's phone")->required();
    auto* revoke = app.add_subcommand("revoke", "Take the role back and end the account's console sessions");
    revoke->add_option("PHONE", phone, "The account's phone")->required();
    app.add_subcommand("list", "List the operators");
    // Exactly one subcommand must be given, so when neither grant nor revoke was parsed below,
    // list was.
    app.require_subcommand(1);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Prints the help or the parse error and returns CLI11's exit code, which is 0 for --help.
        return app.exit(e, out, err);
    }
    // The list subcommand leaves the phone empty, so only grant and revoke are checked, and this
    // happens before any database is opened.
    if (!phone.empty() && !isValidPhone(phone)) {
        err << phone << " is not a valid mobile phone number\n";
        return 2;
    }
    try {
        auto db = db::open(database, 1);
        // Migrating first lets the command work on a fresh database whose tables do not exist yet.
        db::migrate(*db);
        if (grant->parsed()) {
            // write returns the lambda's value, which becomes the process's exit code.
            return db->write([&](db::Transaction& tx) {
                auto user = tx.one("SELECT id, nickname FROM users WHERE phone = ?", {phone});
                if (!user) {
                    err << "no account has the phone " << phone << ": sign up with it first\n";
                    return 1;
                }
                const auto who = phone + " (id " + user->text(0) + ", " + user->text(1) + ")";
                // With ON CONFLICT DO NOTHING an existing grant changes no row, execute returns 0,
                // and a repeated grant still exits 0.
                if (tx.execute("INSERT INTO operators (user_id, granted_at) VALUES (?, ?) "
                               "ON CONFLICT (user_id) DO NOTHING",
                               {user->integer(0), nowMs()}) == 0) {
                    out << who << " is already an operator\n";
                } else {
                    out << "granted the operator role to " << who << "\n";
                }
                return 0;
            });
        }
        if (revoke->parsed()) {
            return db->write([&](db::Transaction& tx) {
                // The join with operators means an unknown phone and an account without the role
                // both fail with the same message.
                auto user = tx.one("SELECT u.id, u.nickname FROM operators o JOIN users u ON u.id = o.user_id "
                                   "WHERE u.phone = ?",
                                   {phone});
                if (!user) {
                    err << phone << " is not an operator\n";
                    return 1;
                }
                // Sessions are deleted in the same transaction as the role, and their count is
                // reported.
                const auto ended =
                    tx.execute("DELETE FROM operator_sessions WHERE operator_id = ?", {user->integer(0)});
                tx.execute("DELETE FROM operators WHERE user_id = ?", {user->integer(0)});
                out << "revoked the operator role of " << phone << " (id " << user->text(0) << ", " << user->text(1)
                    << "); console sessions ended: " << ended << "\n";
                return 0;
            });
        }
        // Sorted by grant time, with ties broken by id.
        const auto rows = db->read([&](db::Transaction& tx) {
            return tx.query("SELECT u.id, u.phone, u.nickname, o.granted_at FROM operators o "
                            "JOIN users u ON u.id = o.user_id ORDER BY o.granted_at, u.id");
        });
        if (rows.empty()) out << "no operators (grant one with: mireva-server operator grant PHONE)\n";
        for (const auto& row : rows) {
            out << row.text(1) << "\tid " << row.text(0) << "\t" << row.text(2) << "\tgranted "
                << utcTime(row.integer(3)) << "\n";
        }
        return 0;
    } catch (const std::exception& e) {
        err << "mireva-server operator: " << e.what() << "\n";
        return 1;
    }
}

} // namespace mireva::service
