#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

namespace mireva::service {

inline constexpr std::size_t MaxUploadRecords = 10'000;

// A list upload: a JSON array of objects, each with a non-empty text "id", no id twice, at most
// MaxUploadRecords. Anything else is BadInput with a message naming the fault.
nlohmann::json parseUpload(const std::string& body);

// The JSON text of an array whose elements are the given JSON texts, without parsing them again.
std::string joinArray(const std::vector<std::string>& elements);

} // namespace mireva::service
