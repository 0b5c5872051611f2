#include "dialog/LocalAddresses.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <string_view>

namespace kelvor {
namespace {

// Option bit that admits the loopback adapter.
constexpr std::uint32_t loopbackOption = 16;

std::uint32_t classOf(const ifaddrs& adapter) {
    return std::string_view(adapter.ifa_name).starts_with("usb") ? usbNetworkAddress : plainAddress;
}

}  // namespace

std::vector<LocalAddress> listLocalAddresses(std::uint32_t classMask, std::uint32_t options) {
    ifaddrs* adapters = nullptr;
    if (::getifaddrs(&adapters) != 0) {
        return {};
    }
    std::vector<LocalAddress> addresses;
    for (const ifaddrs* adapter = adapters; adapter != nullptr; adapter = adapter->ifa_next) {
        if (adapter->ifa_addr == nullptr || adapter->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        const unsigned flags = adapter->ifa_flags;
        if ((flags & IFF_UP) == 0 || (flags & IFF_RUNNING) == 0) {
            continue;
        }
        if ((flags & IFF_LOOPBACK) != 0 && (options & loopbackOption) == 0) {
            continue;
        }
        const std::uint32_t addressClass = classOf(*adapter);
        if ((addressClass & classMask) == 0) {
            continue;
        }
        char text[INET_ADDRSTRLEN] = {};
        const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(adapter->ifa_addr);
        if (::inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text) != nullptr) {
            addresses.emplace_back(addressClass, text);
        }
    }
    ::freeifaddrs(adapters);
    std::sort(addresses.begin(), addresses.end());
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    return addresses;
}

}  // namespace kelvor
