#pragma once

#include <string>
#include <string_view>

namespace kelvor::http::server {

// The MIME type for a file-name extension given without its dot; case-sensitive; "text/plain" when unknown.
std::string mime_type_for(std::string_view extension);

}  // namespace kelvor::http::server
