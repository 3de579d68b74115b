#pragma once

#include "db/Database.h"
#include "reminders/TimeZone.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace mireva::service {

class Accounts;
class Clock;
class EventHub;
class Router;
class Operators;
class SmsSender;

// What the operator console reads and edits: service figures, the account list and one account's
// record. Every edit is written to audit_log with its operator in the same transaction.
class Admin {
public:
    static constexpr std::int64_t PageSize = 50;
    static constexpr std::int64_t MaxSmsQuota = 100'000;

    // Days are counted in timeZone (the reminders' zone).
    Admin(db::Database& database, const Clock& clock, Accounts& accounts, EventHub& events, TimeZone timeZone);

    nlohmann::json stats();
    // q matches the phone or nickname (a part of it) or the id; sort is "signup" or "activity".
    nlohmann::json users(const std::string& q, std::int64_t page, const std::string& sort);
    // {"user": record, "audit": rows newest first}; NotFound for an unknown id.
    nlohmann::json record(std::int64_t userId);
    // Changes any of nickname, sms_quota, disabled; one audit row per changed field. A disabled
    // account's sessions end (its streams close) and its console sessions with them.
    nlohmann::json edit(std::int64_t operatorId, std::int64_t userId, const nlohmann::json& changes);
    // {"ended": N}, audited as field "sessions".
    nlohmann::json endSessions(std::int64_t operatorId, std::int64_t userId);

private:
    db::Database& db_;
    const Clock& clock_;
    Accounts& accounts_;
    EventHub& events_;
    TimeZone timeZone_;
};

// The last 30 local dates of timeZone up to the one of nowMs, oldest first.
std::vector<std::string> lastDays(const TimeZone& timeZone, std::int64_t nowMs, int count = 30);

void addAdminRoutes(Router& router, Operators& operators, Admin& admin);

// Counts each message's outcome per local day in sms_daily (for the operators' figures); a failure
// to count never changes the outcome of sending.
std::unique_ptr<SmsSender> recordingSms(std::unique_ptr<SmsSender> inner, db::Database& database, const Clock& clock,
                                        TimeZone timeZone);

} // namespace mireva::service
