/*
 * Decides whether a request's Host header names this server. The header is first reduced to a bare
 * lower-case name, which is then compared with the loopback names, the local and listening
 * addresses and the configured names. Each comparison relies on that reduced form.
 */
#include "http/HostCheck.hpp"

#include "http/RequestFields.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/asio/ip/address.hpp>

#include <algorithm>

namespace kelvor::http::server {
namespace {

bool is_loopback(const std::string& name) {
    if (name == "localhost" || name.ends_with(".localhost")) {
        return true;
    }
    // With an error code, make_address does not throw for text that is no address; such a name is
    // simply not loopback.
    boost::system::error_code error;
    const auto address = boost::asio::ip::make_address(name, error);
    return !error && address.is_loopback();
}

}  // namespace

std::string host_name_of(const std::string& host_header) {
    std::string host = boost::algorithm::to_lower_copy(host_header);
    // An IPv6 address has colons of its own, so the brackets mark its end: "[::1]:8080" gives
    // "::1".
    if (host.starts_with("[")) {
        const auto close = host.find(']');
        return close == std::string::npos ? host : host.substr(1, close - 1);
    }
    // The port goes before the final dot: "Example.com.:8080" becomes "example.com." and then
    // "example.com".
    const auto colon = host.rfind(':');
    if (colon != std::string::npos) {
        host.erase(colon);
    }
    // A fully qualified name may end with a dot.
    if (host.ends_with(".")) {
        host.pop_back();
    }
    return host;
}

bool host_allowed(const request& req, const host_rules& rules) {
    const auto header = header_value(req, "Host");
    if (!header) {
        return true;
    }
    const std::string name = host_name_of(*header);
    // A Host that is present but holds no name, such as ":8080", is refused.
    if (name.empty()) {
        return false;
    }
    if (is_loopback(name) || name == boost::algorithm::to_lower_copy(req.local_address) ||
        (rules.listen_address != "0.0.0.0" &&
         name == boost::algorithm::to_lower_copy(rules.listen_address))) {
        return true;
    }
    // Configured names are reduced the same way, so an entry may carry a port or capitals.
    return std::any_of(
        rules.allowed_names.begin(), rules.allowed_names.end(),
        [&](const std::string& allowed) { return boost::iequals(host_name_of(allowed), name); });
}

}  // namespace kelvor::http::server
