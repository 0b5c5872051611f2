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
};

}  // namespace kelvor::http::server
