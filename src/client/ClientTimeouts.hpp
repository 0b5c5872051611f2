#pragma once

#include <chrono>

#include "base/BuildTimeScale.hpp"

namespace kelvor {

// Time limits of one data-server connection. The defaults are the protocol's, times the build's factor (a
// ThreadSanitizer build's simulator answers that much later); tests shorten them.
struct ClientTimeouts {
    // One reply of a request, and the handshake's reply.
    std::chrono::milliseconds reply{5000 * kBuildTimeScale};
    // connectDevice / disconnectDevice.
    std::chrono::milliseconds deviceReply{20000 * kBuildTimeScale};
    // The server's hello line after connecting.
    std::chrono::milliseconds helloLine{5000 * kBuildTimeScale};
    // A write not done by then is logged as timed out.
    std::chrono::milliseconds writeWatchdog{10000 * kBuildTimeScale};
    // A write not done by then breaks the session.
    std::chrono::milliseconds writeLimit{60000 * kBuildTimeScale};
};

}  // namespace kelvor
