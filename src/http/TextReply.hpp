#pragma once

#include "base/Logging.hpp"
#include "http/Reply.hpp"

#include <cstdint>
#include <string>

namespace kelvor::http::server {

// The reply of every error path of the routes: the text is logged (as an error unless told otherwise) and
// sent as plain text with a Content-Length and a Content-Type header.
reply text_reply(std::int32_t status, const std::string& text,
                 logging::severity_level level = logging::error);

// The headers of the replies the routes fill themselves.
void set_dynamic_headers(reply& rep);  // generated pages and poll answers: never cached
void set_command_headers(reply& rep);
void set_static_headers(reply& rep, const std::string& extension);

}  // namespace kelvor::http::server
