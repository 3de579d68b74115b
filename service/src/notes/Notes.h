#pragma once

#include "data/Records.h"
#include "db/Database.h"

#include <cstdint>
#include <optional>
#include <string>

namespace mireva::service {

class Accounts;
class EventHub;
class Router;

// Notes: each user's list as last pushed, in its order, records kept whole.
class Notes {
public:
    Notes(db::Database& database, EventHub& events, std::size_t maxRecords = MaxUploadRecords);

    std::string list(std::int64_t user);
    // The user's notes become exactly the upload. With ifMatch, only while it names the
    // entity tag of the list as list() reads it now (PreconditionFailed otherwise, nothing
    // changed).
    UploadResult sync(std::int64_t user, const std::string& body,
                      const std::optional<std::string>& ifMatch = std::nullopt);

private:
    db::Database& db_;
    EventHub& events_;
    std::size_t maxRecords_;
};

void addNoteRoutes(Router& router, Accounts& accounts, Notes& notes);

} // namespace mireva::service
