#pragma once

#include "http/Message.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace mireva::service {

// A text field of a request body: "" when absent or null, BadInput when of another type.
inline std::string textField(const nlohmann::json& body, const char* name) {
    auto it = body.find(name);
    if (it == body.end() || it->is_null()) return {};
    if (!it->is_string()) throw ApiError(Fault::BadInput, messages::BadRequest);
    return it->get<std::string>();
}

inline std::optional<std::string> optionalTextField(const nlohmann::json& body, const char* name) {
    auto it = body.find(name);
    if (it == body.end() || it->is_null()) return std::nullopt;
    return textField(body, name);
}

} // namespace mireva::service
