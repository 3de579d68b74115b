#pragma once

#include "http/Message.h"

#include <filesystem>

namespace mireva::service {

// Serves the files of a release folder read-only for "/updates/…"; nothing outside the folder,
// whatever the path says (dot segments, encoded separators, links leading out).
Response serveRelease(const std::filesystem::path& root, const Request& request);

} // namespace mireva::service
