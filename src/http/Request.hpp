#pragma once

#include "http/Header.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace kelvor::http::server {

// One parsed HTTP/1.x request; nothing in it is decoded.
struct request {
    std::string method;
    std::string uri;
    std::int32_t http_version_major = 0;
    std::int32_t http_version_minor = 0;
    // In arrival order, duplicates kept.
    std::vector<header> headers;
    std::string content;
    // The two ends of the connection that delivered it.
    std::string local_address;
    std::uint16_t local_port = 0;
    std::string remote_address;
};

}  // namespace kelvor::http::server
