#pragma once

#include "accounts/RateLimiter.h"
#include "db/Database.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace mireva::service {

class Clock;
class EventHub;
class Router;
class Accounts;

struct TeamSettings {
    std::int64_t codeLifetimeMs = 5 * 60 * 1000;
    int failuresPerUser = 10;    // failed bindings per 15 minutes by one user
    int failuresPerAddress = 30; // the same, from one client address
    std::string publicUrl;       // where the generated avatars are served ("http://host:port")
};

// Collaboration: short-lived codes, symmetric bindings, the member list.
class Team {
public:
    Team(db::Database& database, const Clock& clock, EventHub& events, TeamSettings settings);

    // {"bindCode", "expiresAt"}: a new code replaces the previous one.
    nlohmann::json issueCode(std::int64_t user);
    nlohmann::json members(std::int64_t user);
    void bind(std::int64_t user, const std::string& phone, const std::string& code, const std::string& address);
    void unbind(std::int64_t user, const std::string& memberId);
    // A generated picture for users without one: the first letter of the name on a colour. file is
    // the last segment of the address members() gives; any other is NotFound.
    std::string avatarSvg(const std::string& file);

private:
    db::Database& db_;
    const Clock& clock_;
    EventHub& events_;
    TeamSettings settings_;
    RateLimiter limiter_;
    std::string avatarKey_;

    // "ID-MAC.svg" of a user's generated picture.
    std::string avatarFile(std::int64_t user) const;
};

void addTeamRoutes(Router& router, Accounts& accounts, Team& team);

} // namespace mireva::service
