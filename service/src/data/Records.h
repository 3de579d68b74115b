#pragma once

#include "db/Database.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mireva::service {

// Far above any real list: an upload that passes one day must not fail the next because the
// list grew. Both are settings (Config).
inline constexpr std::size_t MaxUploadRecords = 100'000;
inline constexpr std::size_t MaxUploadBytes = 64 * 1024 * 1024;

// A list upload of user's `list`: a JSON array of objects, each with a non-empty text "id", at
// most maxRecords. An id given twice keeps its last record, at the place of that record.
// Anything else is BadInput with a message naming the fault, logged with the user and reason.
nlohmann::json parseUpload(const std::string& body, std::size_t maxRecords, std::int64_t user, const char* list);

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
