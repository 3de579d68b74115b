#pragma once

#include "data/ListCache.h"
#include "data/Records.h"
#include "data/UploadMemo.h"
#include "db/Database.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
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
    Tasks(db::Database& database, const Clock& clock, EventHub& events, std::size_t maxRecords = MaxUploadRecords);

    // The user's own tasks in upload order, then the tasks bound collaborators assigned to them.
    // Ids are unique per owner: an assigned task whose id is taken in the list is shown as
    // "ID@OWNER" (another "@OWNER" added until the form is free).
    std::string list(std::int64_t user);
    // list() with its entity tag, answered from a copy kept while the database's revision of the
    // user's view stands.
    ListCache::View view(std::int64_t user);
    // The user's own tasks become exactly the upload. With ifMatch, only while it names the
    // entity tag of the user's list as list() reads it now (PreconditionFailed otherwise,
    // nothing changed).
    UploadResult sync(std::int64_t user, const std::string& body,
                      const std::optional<std::string>& ifMatch = std::nullopt);
    // The assignee completes or reopens a task a bound collaborator assigned to them, named by the
    // id list() shows for it.
    void toggle(std::int64_t user, const std::string& shownId);

private:
    // The uploader's own records of an upload, in upload order, an id given twice keeping its
    // last record; refuses as parseUpload does.
    std::vector<std::shared_ptr<const KnownRecord>> ownRecords(std::int64_t user, const std::string& body);
    std::string listIn(db::Transaction& tx, std::int64_t user);

    using Received = AssignedTask;
    // The tasks bound collaborators assigned to the user, in list order; shownId left empty.
    static std::vector<Received> received(db::Transaction& tx, std::int64_t user, bool withBodies);
    // Sets the id each task is shown under in a list that holds the user's own ids.
    static void nameShown(std::vector<Received>& tasks, std::unordered_set<std::string> ownIds);
    // The records as list() shows them: with the shown id.
    static std::vector<std::string> shownBodies(const std::vector<Received>& tasks);

    db::Database& db_;
    const Clock& clock_;
    EventHub& events_;
    std::size_t maxRecords_;
    ListCache cache_{256 * 1024 * 1024};
    UploadMemo memo_{64 * 1024 * 1024};
};

void addTaskRoutes(Router& router, Accounts& accounts, Tasks& tasks);

} // namespace mireva::service
