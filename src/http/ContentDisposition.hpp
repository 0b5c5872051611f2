#pragma once

#include <string>

namespace kelvor::http::server {

// The Content-Disposition value of a download: "attachment;filename=<name>" with CR, LF, NUL, quotes and ";"
// removed from the name, followed by the RFC 6266 form ";filename*=UTF-8''<percent-encoded name>".
std::string attachment_disposition(const std::string& file_name);

}  // namespace kelvor::http::server
