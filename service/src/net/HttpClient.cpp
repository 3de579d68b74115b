/*
 * Wraps libcurl's easy interface in one blocking call: perform configures a handle from an
 * HttpCall, collects the body into a string and each header line into a lower-cased name/value
 * pair, then returns them with the status. unique_ptr guards free the handle and the header list
 * on every exit, including the throw on a failed transfer.
 */
#include "net/HttpClient.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <stdexcept>

namespace mireva::service {

void initializeHttpClient() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

namespace {
std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}
// Called once per header line, including the status line and the closing blank line; those have no
// colon and are skipped. Example: 'Content-Type:  text/plain\r\n' becomes ('content-type',
// 'text/plain').
std::size_t collectHeader(char* data, std::size_t size, std::size_t count, void* target) {
    std::string_view line(data, size * count);
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        std::string name(line.substr(0, colon));
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) {
            value.remove_suffix(1);
        }
        static_cast<HttpResult*>(target)->headers.emplace_back(std::move(name), std::string(value));
    }
    return size * count;
}
} // namespace

// Returns the first match, or an empty string when the header is absent; the name must be given in
// lower case, as stored names are.
std::string HttpResult::header(const std::string& lowerName) const {
    for (const auto& [name, value] : headers) {
        if (name == lowerName) return value;
    }
    return {};
}

HttpResult perform(const HttpCall& call) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) throw std::runtime_error("curl_easy_init failed");
    HttpResult result;
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : call.headers) {
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
    }
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerGuard(headers, &curl_slist_free_all);
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, call.url.c_str());
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, call.method.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Only http and https are accepted and redirects are not followed, so the request reaches the
    // given URL and no other.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(call.timeout.count()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    // Non-GET methods, and GETs with a body, send call.body with an explicit size, so the body may
    // contain zero bytes.
    if (call.method != "GET" || !call.body.empty()) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, call.body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(call.body.size()));
    }
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &result.body);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &collectHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &result);
    CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK) {
        // The error text names the failure, never the URL (whose query may hold a secret).
        throw std::runtime_error(std::string("HTTP request failed: ") + curl_easy_strerror(rc));
    }
    // A 4xx or 5xx answer is returned normally, not thrown; callers must check status themselves.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
    return result;
}

} // namespace mireva::service
