#pragma once

#include "db/Database.h"

#include <cstdint>
#include <string>
#include <vector>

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
    // Ids are unique per owner: an assigned task whose id is taken in the list is shown as
    // "ID@OWNER" (another "@OWNER" added until the form is free).
    std::string list(std::int64_t user);
    // The user's own tasks become exactly the upload; returns whether anything changed.
    bool sync(std::int64_t user, const std::string& body);
    // The assignee completes or reopens a task a bound collaborator assigned to them, named by the
    // id list() shows for it.
    void toggle(std::int64_t user, const std::string& shownId);

private:
    struct Received {
        std::int64_t owner;
        std::string id;
        std::string shownId;
        std::string body; // only when asked for
    };
    // The tasks bound collaborators assigned to the user, in list order, with the ids shown.
    static std::vector<Received> received(db::Transaction& tx, std::int64_t user, bool withBodies);

    db::Database& db_;
    const Clock& clock_;
    EventHub& events_;
};

void addTaskRoutes(Router& router, Accounts& accounts, Tasks& tasks);

} // namespace mireva::service
