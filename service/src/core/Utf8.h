#pragma once

#include <cstddef>
#include <string_view>

namespace mireva::service {

// Number of UTF-8 code points; -1 when the text is not well-formed UTF-8 (overlong forms,
// surrogates and code points above U+10FFFF included).
long utf8Length(std::string_view text);
bool isValidUtf8(std::string_view text);

} // namespace mireva::service
