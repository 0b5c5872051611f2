// libFuzzer target of the discovery answer reader: line-feed escape, JSON parse, answer read with the
// per-cycle caps, and the log form of untrusted texts.
#include "dialog/DiscoveryLimits.hpp"
#include "dialog/DiscoveryMessages.hpp"

#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The client never reads more than one receive buffer.
    if (size > kelvor::DiscoveryLimits::maxAnswerBytes) {
        return 0;
    }
    const std::string datagram(reinterpret_cast<const char*>(data), size);
    const std::string logged = kelvor::loggableText(datagram);
    if (logged.size() > 4 * kelvor::DiscoveryLimits::maxTextBytes) {
        std::abort();
    }
    kelvor::DiscoveryBudget budget{4, 8};
    try {
        const auto answer = kelvor::readDiscoveryAnswer(datagram, budget);
        if (!answer) {
            return 0;
        }
        std::size_t devices = answer->devices.size();
        for (const auto& server : answer->servers) {
            devices += server.devices.size();
            if (server.type.size() > kelvor::DiscoveryLimits::maxTextBytes) {
                std::abort();
            }
        }
        if (answer->servers.size() > 4 || devices > 8) {
            std::abort();
        }
    } catch (const boost::property_tree::ptree_error&) {
    }
    return 0;
}
