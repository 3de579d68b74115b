#include "updates/Releases.h"

#include "http/Router.h"

#include <fstream>
#include <iterator>

namespace mireva::service {

namespace {
std::string contentTypeOf(const std::filesystem::path& file) {
    const auto ext = file.extension().string();
    if (ext == ".json") return "application/json";
    if (ext == ".txt" || ext == ".sig" || ext == ".minisig") return "text/plain; charset=utf-8";
    return "application/octet-stream";
}
} // namespace

Response serveRelease(const std::filesystem::path& root, const Request& request) {
    if (request.method != "GET") return Response::error(Fault::MethodNotAllowed, messages::MethodNotAllowed);
    const auto notFound = Response::error(Fault::NotFound, "文件不存在");
    const std::string prefix = "/updates/";
    if (request.path.rfind(prefix, 0) != 0) return notFound;
    std::filesystem::path file = root;
    std::size_t segments = 0;
    for (const auto& raw : splitPath(std::string_view(request.path).substr(prefix.size()))) {
        const auto segment = percentDecode(raw);
        if (segment.empty() || segment == "." || segment == ".." ||
            segment.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
            return notFound;
        }
        file /= segment;
        ++segments;
    }
    if (segments == 0) return notFound;
    std::error_code ec;
    const auto base = std::filesystem::canonical(root, ec);
    if (ec) return notFound;
    const auto real = std::filesystem::canonical(file, ec);
    if (ec || !std::filesystem::is_regular_file(real, ec)) return notFound;
    // Links inside the folder may not lead out of it.
    const auto rel = real.lexically_relative(base);
    if (rel.empty() || *rel.begin() == "..") return notFound;
    std::ifstream in(real, std::ios::binary);
    if (!in) return notFound;
    Response out;
    out.contentType = contentTypeOf(real);
    out.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return out;
}

} // namespace mireva::service
