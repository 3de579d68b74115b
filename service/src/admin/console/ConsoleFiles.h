#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace mireva::service::console {

// One file of the console as compiled into the binary (see embed.cmake).
struct File {
    const char* name;
    const unsigned char* data;
    std::size_t size;

    std::string_view bytes() const { return {reinterpret_cast<const char*>(data), size}; }
};

const std::vector<File>& files();

} // namespace mireva::service::console
