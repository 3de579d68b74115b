#pragma once

#include <string>
#include <string_view>

namespace mireva::service {

// 11 digits, "1" first and 3 to 9 second: the mainland mobile pattern the client also checks.
bool isValidPhone(std::string_view phone);
// At least 6 characters, among them an ASCII letter and an ASCII digit; no line breaks.
bool isAcceptablePassword(std::string_view password);
// Digits 4 to 7 of an 11-digit phone ("138 1234 5678" gives "1234").
std::string middleDigits(std::string_view phone);
// Whitespace trimmed from both ends.
std::string trim(std::string_view text);

} // namespace mireva::service
