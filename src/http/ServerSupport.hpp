#pragma once

// Pieces of the server that do not depend on the request handler's type.

#include <boost/assert/source_location.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <string>

namespace kelvor::http::server::detail {

// What follows "QOSocketException" when the port cannot be bound: the socket error and the likely causes,
// naming the port.
std::string bind_failure_text(const boost::system::error_code& error, std::uint16_t port);

// Where the report of a bind failure says it was raised.
inline const boost::source_location bind_failure_location("server", 43, "server::server");

// A failed accept that is worth trying again: anything but the end of listening.
bool accept_error_is_transient(const boost::system::error_code& error);

}  // namespace kelvor::http::server::detail
