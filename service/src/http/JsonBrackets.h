#pragma once

#include <cstddef>
#include <string_view>

namespace mireva::service {

// Walks JSON text from `from`, skipping strings, and calls visit(c) for every bracket ('[', '{',
// ']' or '}') outside them until it returns false. Returns the index of that bracket, or
// text.size() when the text ran out first. Builds nothing, so it is cheap on long lists.
template <class Visit> std::size_t scanBrackets(std::string_view text, std::size_t from, Visit&& visit) {
    bool inString = false;
    for (std::size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if ((c == '[' || c == '{' || c == ']' || c == '}') && !visit(c)) {
            return i;
        }
    }
    return text.size();
}

} // namespace mireva::service
