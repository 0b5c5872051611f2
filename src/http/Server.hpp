/*
 * Names the server type and keeps includers from instantiating its template themselves.
 */
#pragma once

#include "http/BasicServer.hpp"
#include "http/RequestHandler.hpp"

namespace kelvor::http::server {

using server = basic_server<request_handler>;

extern template class basic_server<request_handler>;

}  // namespace kelvor::http::server
