#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace mireva::service {

struct HttpResult {
    long status = 0;
    std::string body;
    // Response header lines, names in lower case.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string header(const std::string& lowerName) const;
};

// A blocking HTTP(S) client over libcurl for calls to outside services (SMS providers,
// WeChat). Throws std::runtime_error when no answer arrives at all.
struct HttpCall {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::chrono::milliseconds timeout{10000};
};

HttpResult perform(const HttpCall& call);

// Call once at start, before threads exist.
void initializeHttpClient();

} // namespace mireva::service
