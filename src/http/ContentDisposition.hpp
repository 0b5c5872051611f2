#pragma once

#include <string>

namespace kelvor::http::server {

// The Content-Disposition value of a download: "attachment;filename="<name>"" as a quoted-string that
// only ASCII text holds (quotes and backslashes escaped, control characters and other bytes as "_"),
// followed by the whole name in RFC 6266's form ";filename*=UTF-8''<percent-encoded name>".
std::string attachment_disposition(const std::string& file_name);

}  // namespace kelvor::http::server
