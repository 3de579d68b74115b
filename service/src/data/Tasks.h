#pragma once

#include "data/Records.h"
#include "db/Database.h"

#include <cstdint>
#include <optional>
#include <string>

namespace mireva::service {

class Clock;
class EventHub;
class Router;
class Accounts;

// Task lists: each user's own tasks stored whole, replaced by upload; tasks assigned to a bound
// collaborator are visible to them and can be completed by them.
class Tasks {
public:
    Tasks(db::Database& database, const Clock& clock, EventHub& events);

    // The user's own tasks in upload order, then the tasks bound collaborators assigned to them.
    std::string list(std::int64_t user);
    // The user's own tasks become exactly the upload. With ifMatch, only while it names the
    // entity tag of the user's list as list() reads it now (PreconditionFailed otherwise,
    // nothing changed).
    UploadResult sync(std::int64_t user, const std::string& body,
                      const std::optional<std::string>& ifMatch = std::nullopt);
    // The assignee completes or reopens a task a bound collaborator assigned to them.
    void toggle(std::int64_t user, const std::string& id);

private:
    db::Database& db_;
    const Clock& clock_;
    EventHub& events_;
};

void addTaskRoutes(Router& router, Accounts& accounts, Tasks& tasks);

} // namespace mireva::service
