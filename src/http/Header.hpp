#pragma once

#include <string>

namespace kelvor::http::server {

// One HTTP header line, as received or to be sent.
struct header {
    std::string name;
    std::string value;

    bool operator==(const header&) const = default;
};

}  // namespace kelvor::http::server
