#pragma once

// Turning a Beast request into the handlers' Request. Heavy: include only in .cpp files that
// already use Beast (the server and the fuzz target).
#include <utility>

#include "http/Message.h"

#include <boost/asio/ip/address.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace mireva::service {

// The client's address: the peer, or the last X-Forwarded-For entry when the peer is a trusted proxy
// and the entry is an IP address.
inline std::string clientAddressOf(const boost::beast::http::request<boost::beast::http::string_body>& req,
                                   const std::string& peer, const std::vector<std::string>& trustedProxies) {
    if (std::find(trustedProxies.begin(), trustedProxies.end(), peer) == trustedProxies.end()) return peer;
    auto it = req.find("X-Forwarded-For");
    if (it == req.end()) return peer;
    std::string_view list(it->value().data(), it->value().size());
    auto comma = list.rfind(',');
    std::string_view last = comma == std::string_view::npos ? list : list.substr(comma + 1);
    while (!last.empty() && last.front() == ' ') last.remove_prefix(1);
    while (!last.empty() && last.back() == ' ') last.remove_suffix(1);
    // Only an address counts: the text keys the rate limits and is stored with them.
    boost::system::error_code ec;
    const auto address = boost::asio::ip::make_address(std::string(last), ec);
    return ec ? peer : address.to_string();
}

inline Request fromBeast(boost::beast::http::request<boost::beast::http::string_body>& req, const std::string& peer,
                         const std::vector<std::string>& trustedProxies) {
    Request r;
    r.method = std::string(req.method_string());
    std::string_view target(req.target().data(), req.target().size());
    auto q = target.find('?');
    r.path = std::string(target.substr(0, q));
    if (q != std::string_view::npos) r.query = parseQuery(target.substr(q + 1));
    for (const auto& field : req) {
        std::string name(field.name_string().data(), field.name_string().size());
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        r.headers[name] = std::string(field.value().data(), field.value().size());
    }
    r.clientAddress = clientAddressOf(req, peer, trustedProxies);
    r.body = std::move(req.body());
    return r;
}

} // namespace mireva::service
