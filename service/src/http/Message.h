#pragma once

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace mireva::service {

class StreamSink;
struct FileSlice;

// What went wrong, in the service's terms. Mapped to an HTTP status in one place (statusOf).
enum class Fault {
    BadInput,
    NotSignedIn,
    Forbidden,
    NotFound,
    MethodNotAllowed,
    Conflict,
    PreconditionFailed,
    TooLarge,
    TooMany,
    Upstream,
    Unavailable,
    Internal
};

int statusOf(Fault fault);

// A refusal with a Chinese message meant for the user. Handlers throw it; the router turns it
// into {"message": text, "error": text} with the status of its fault.
class ApiError : public std::runtime_error {
public:
    ApiError(Fault fault, const std::string& message)
        : std::runtime_error(message)
        , fault_(fault) {}
    Fault fault() const { return fault_; }

private:
    Fault fault_;
};

// Texts shared by several modules.
namespace messages {
inline constexpr const char* BadRequest = "请求格式错误";
inline constexpr const char* NotSignedIn = "请先登录";
inline constexpr const char* SessionExpired = "登录已过期，请重新登录";
inline constexpr const char* TooMany = "操作过于频繁，请等待15分钟后再试";
inline constexpr const char* NotFound = "接口不存在";
inline constexpr const char* MethodNotAllowed = "不支持的请求方法";
inline constexpr const char* TooLarge = "请求内容过大";
inline constexpr const char* Internal = "服务器内部错误，请稍后再试";
inline constexpr const char* Busy = "服务器繁忙，请稍后再试";
inline constexpr const char* ListChanged = "列表已在其他设备上更新，请同步后再试";
} // namespace messages

// Arrays and objects nested deeper than this in a request body are refused.
inline constexpr int MaxJsonDepth = 64;

// Outside JSON text: discarded (is_discarded()) when it is not JSON. BadInput "请求格式错误" when
// arrays and objects nest deeper than MaxJsonDepth, found while parsing, before anything walks
// the value recursively (writing it out would exhaust a worker's stack).
nlohmann::json parseJsonText(std::string_view text);

// A request as the handlers see it: no transport types, so handlers are plain functions
// that tests can call directly.
struct Request {
    std::string method;
    // Path below the mount point, without the query ("/auth/login").
    std::string path;
    std::map<std::string, std::string> query;
    // Header names in lower case.
    std::map<std::string, std::string> headers;
    std::string body;
    // The client's address (the peer, or the forwarded address behind a trusted proxy).
    std::string clientAddress;
    // Values of "{name}" segments of the matched route.
    std::map<std::string, std::string> params;
    // The pattern of the matched route ("/todos/{id}/toggle"), empty when none matched.
    std::string route;

    std::string header(const std::string& lowerName) const;
    std::string queryValue(const std::string& name) const;
    // The bearer token of the Authorization header, if any.
    std::optional<std::string> bearerToken() const;
    // The body as a JSON object; BadInput when it is not one.
    nlohmann::json jsonObject() const;
};

struct Response {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // Set for an event stream: the transport sends the body as the stream's opening, keeps the
    // connection open and hands it to this function, which subscribes it to events.
    std::function<void(std::shared_ptr<StreamSink>)> attachStream;
    // Set for a file: the transport sends this slice of it as the body, in chunks (body stays empty).
    std::shared_ptr<const FileSlice> file;
    // Set for a body kept elsewhere (a cached list): sent as it is, without a copy (body stays empty).
    std::shared_ptr<const std::string> sharedBody;

    static Response json(const nlohmann::json& value, int status = 200);
    // A body that is JSON text already (lists assembled from stored records).
    static Response jsonText(std::string body);
    static Response html(std::string page, int status = 200);
    static Response redirect(const std::string& location);
    static Response error(Fault fault, const std::string& message);
};

// Splits "a=1&b=x%20y" into decoded pairs; the first of repeated names wins.
std::map<std::string, std::string> parseQuery(std::string_view query);
std::string percentDecode(std::string_view text);
std::string percentEncode(std::string_view text);
std::string escapeHtml(std::string_view text);

} // namespace mireva::service
