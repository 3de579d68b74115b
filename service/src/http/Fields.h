#pragma once

#include "http/Message.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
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

// A JSON number as a 64-bit integer: a whole number, or a fraction cut toward zero, when it lies
// in the 64-bit range; nothing for anything else (a text, 1e300, 2^64).
inline std::optional<std::int64_t> integerOf(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        // 2^63 is exact as a double; every double below it and at or above -2^63 converts.
        constexpr double limit = 9223372036854775808.0;
        const double d = value.get<double>();
        if (!std::isfinite(d) || d >= limit || d < -limit) return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

} // namespace mireva::service
