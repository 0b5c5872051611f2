/*
 * Cancels the watchdog and shuts down a still open socket in both directions before the members
 * are destroyed, ignoring shutdown errors.
 */
#include "client/HandleTCPIP.hpp"

namespace kelvor {

HandleTCPIP::~HandleTCPIP() {
    boost::system::error_code ignored;
    watchdog.cancel();
    if (socket.is_open()) {
        socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    }
}

}  // namespace kelvor
