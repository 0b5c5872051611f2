#pragma once

#include <chrono>

namespace kelvor {

// Time limits of one data-server connection. The defaults are the protocol's; tests shorten them.
struct ClientTimeouts {
    std::chrono::milliseconds reply{5000};           // one reply of a request, and the handshake's reply
    std::chrono::milliseconds deviceReply{20000};    // connectDevice / disconnectDevice
    std::chrono::milliseconds helloLine{5000};       // the server's hello line after connecting
    std::chrono::milliseconds writeWatchdog{10000};  // a write not done by then is logged as timed out
    std::chrono::milliseconds writeLimit{60000};     // a write not done by then breaks the session
};

}  // namespace kelvor
