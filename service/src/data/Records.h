#pragma once

#include "db/Database.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mireva::service {

inline constexpr std::size_t MaxUploadRecords = 10'000;

// A list upload: a JSON array of objects, each with a non-empty text "id", no id twice, at most
// MaxUploadRecords. Anything else is BadInput with a message naming the fault.
nlohmann::json parseUpload(const std::string& body);

// The JSON text of an array whose elements are the given JSON texts, without parsing them again.
std::string joinArray(const std::vector<std::string>& elements);

// Takes the owner's row lock, so that uploads of one user run one after the other and each
// replaces the list the previous one left (SQLite serialises writers already).
void lockOwner(db::Database& db, db::Transaction& tx, std::int64_t user);

// What an accepted list upload left: whether anything changed, and the entity tag of the
// uploader's list as it reads now.
struct UploadResult {
    bool changed = false;
    std::string etag;
};

// DELETE of the owner's records whose ids are in a JSON array parameter: (owner, ids).
std::string deleteByIdsSql(db::Dialect dialect, const char* table);

} // namespace mireva::service
