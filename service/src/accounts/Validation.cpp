/*
 * Pure checks and string helpers for account input: the phone shape, password rules, the middle
 * digits of a phone, and whitespace trimming. None of them keeps state.
 */
#include "accounts/Validation.h"

#include "core/Utf8.h"

namespace mireva::service {

bool isValidPhone(std::string_view phone) {
    // The size is checked first, so reading phone[0] and phone[1] stays in range.
    if (phone.size() != 11 || phone[0] != '1' || phone[1] < '3' || phone[1] > '9') return false;
    for (char c : phone) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

bool isAcceptablePassword(std::string_view password) {
    // The upper bound keeps argon2id's input reasonable; no real password is that long.
    if (password.size() > 256 || utf8Length(password) < 6) return false;
    bool letter = false, digit = false;
    for (char c : password) {
        if (c == '\n' || c == '\r') return false;
        // Bytes of multibyte characters lie outside these ranges, so only ASCII letters and digits
        // count.
        letter |= (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        digit |= c >= '0' && c <= '9';
    }
    // U+2028 and U+2029 are line breaks too.
    if (password.find("\xE2\x80\xA8") != std::string_view::npos ||
        password.find("\xE2\x80\xA9") != std::string_view::npos) {
        return false;
    }
    return letter && digit;
}

std::string middleDigits(std::string_view phone) {
    // Takes indexes 3 to 6. Any other length gives an empty string.
    return phone.size() == 11 ? std::string(phone.substr(3, 4)) : std::string();
}

std::string trim(std::string_view text) {
    const char* ws = " \t\r\n";
    auto first = text.find_first_not_of(ws);
    // Empty or all-whitespace input gives an empty string.
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(ws);
    // last is found only when first exists, so last >= first and the length is at least 1.
    return std::string(text.substr(first, last - first + 1));
}

} // namespace mireva::service
