/*
 * Holds the one explicit instantiation of the server template for request_handler.
 */
#include "http/Server.hpp"

namespace kelvor::http::server {

template class basic_server<request_handler>;

}  // namespace kelvor::http::server
