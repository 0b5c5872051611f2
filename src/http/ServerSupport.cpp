/*
 * Words the report of a failed bind and decides which accept errors deserve another try.
 */
#include "http/ServerSupport.hpp"

#include <boost/algorithm/string/replace.hpp>
#include <boost/asio/error.hpp>

namespace kelvor::http::server::detail {

std::string bind_failure_text(const boost::system::error_code& error, std::uint16_t port) {
    std::string explanation =
        "\n\nAn error occurred that prevented the Velmar Web Server from running properly. Possible causes:\n"
        "- Another application on the computer is using port %1%.\n"
        "- The firewall or anti-virus program is restricting access to port %1%.\n";
    // Fills in both places: port 8080 replaces each "%1%" with "8080".
    boost::algorithm::replace_all(explanation, "%1%", std::to_string(port));
    return "\nbind: " + error.message() + explanation;
}

bool accept_error_is_transient(const boost::system::error_code& error) {
    // A cancelled accept gives operation_aborted, a closed socket bad_descriptor; repeating either
    // would not help.
    return error != boost::asio::error::operation_aborted && error != boost::asio::error::bad_descriptor;
}

}  // namespace kelvor::http::server::detail
