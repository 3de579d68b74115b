#pragma once

#include "data/Records.h"
#include "data/UploadMemo.h"
#include "db/Database.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
    // The records of an upload in order, an id given twice keeping its last record; refuses as
    // parseUpload does. Records sent before are recognised by their text.
    std::vector<std::shared_ptr<const KnownRecord>> records(std::int64_t user, const std::string& body);

    db::Database& db_;
    EventHub& events_;
    std::size_t maxRecords_;
    UploadMemo memo_{64 * 1024 * 1024};
};

void addNoteRoutes(Router& router, Accounts& accounts, Notes& notes);

} // namespace mireva::service
