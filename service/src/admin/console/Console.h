#pragma once

#include "http/Message.h"

#include <string_view>

namespace mireva::service::console {

// The console's address; its page is here and at Prefix + "/", its files below it.
inline constexpr std::string_view Prefix = "/super-admin";

// Whether a request path is the console's.
bool owns(std::string_view path);

// The page or one of its files (GET and HEAD), with headers that let the browser load nothing but
// the console's own files and talk to nothing but this service.
Response answer(const Request& request);

} // namespace mireva::service::console
