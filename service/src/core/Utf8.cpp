/*
 * Counts the code points of a UTF-8 text while validating each multi-byte sequence against the
 * well-formed byte ranges, and returns -1 at the first byte that breaks them. isValidUtf8 is true
 * exactly when that count is not negative.
 */
#include "core/Utf8.h"

namespace mireva::service {

long utf8Length(std::string_view text) {
    long count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        // The well-formed sequences of Unicode's table 3-7: no overlong forms, no surrogates,
        // nothing above U+10FFFF.
        std::size_t len = 0;
        unsigned char low = 0x80, high = 0xBF; // the range of the second byte
        // Lead bytes 0xC0 and 0xC1 are excluded because they could only start overlong forms. For
        // "é", the bytes C3 A9 give len 2 and a second byte inside 80–BF, counting one code point.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            // After E0 the second byte must be at least A0 to rule out overlong forms; after ED it
            // must be at most 9F to rule out surrogates.
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            // After F0 the second byte must be at least 90 to rule out overlong forms; after F4 it
            // must be at most 8F to stay within U+10FFFF.
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else {
            return -1;
        }
        // A sequence cut off by the end of the text is invalid.
        if (i + len > text.size()) return -1;
        const auto second = static_cast<unsigned char>(text[i + 1]);
        if (second < low || second > high) return -1;
        // Bytes after the second only need to be continuation bytes of the form 10xxxxxx.
        for (std::size_t k = 2; k < len; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return -1;
        }
        i += len;
    }
    return count;
}

bool isValidUtf8(std::string_view text) {
    return utf8Length(text) >= 0;
}

} // namespace mireva::service
