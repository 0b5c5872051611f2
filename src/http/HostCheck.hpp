#pragma once

#include "http/Request.hpp"

#include <string>
#include <vector>

namespace kelvor::http::server {

// The names a Host header may give for this server, against DNS rebinding: a page of another site whose
// name was pointed at this machine sends that name and is refused.
struct host_rules {
    // The address the server listens on; 0.0.0.0 stands for every address of the machine.
    std::string listen_address;
    // Names the user added (--allowed-host), in any letter case.
    std::vector<std::string> allowed_names;
};

// The host part of a Host header value, without port and brackets, in lower case.
std::string host_name_of(const std::string& host_header);

// True when the request has no Host header or names a loopback name or address, the listen address,
// the local address the connection arrived on, or an allowed name.
bool host_allowed(const request& req, const host_rules& rules);

}  // namespace kelvor::http::server
