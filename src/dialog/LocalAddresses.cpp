/*
 * Lists the computer's own network addresses, and its host name on request, as sorted entries
 * without duplicates. Each adapter address is turned into text, then filtered by adapter state,
 * loopback option and address class. The class mask chooses between USB and plain addresses, while
 * the option bits add further kinds of entry.
 */
#include "dialog/LocalAddresses.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>

namespace kelvor {
namespace {

// Option bits: IPv6 addresses too, the host name, the host name with ".local", the loopback adapter.
constexpr std::uint32_t ipv6Option = 0x02;
constexpr std::uint32_t hostNameOption = 0x04;
constexpr std::uint32_t localHostNameOption = 0x08;
constexpr std::uint32_t loopbackOption = 0x10;

// Writes text on success alone. Returns false for IPv6 without its option and for other address
// families, such as the link-layer entries getifaddrs also reports. The buffer has the IPv6
// length, which covers IPv4 too.
bool addressText(const sockaddr* address, std::uint32_t options, std::string& text) {
    char buffer[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET) {
        const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address);
        if (::inet_ntop(AF_INET, &ipv4->sin_addr, buffer, sizeof buffer) == nullptr) {
            return false;
        }
    } else if (address->sa_family == AF_INET6 && (options & ipv6Option) != 0) {
        const auto* ipv6 = reinterpret_cast<const sockaddr_in6*>(address);
        if (::inet_ntop(AF_INET6, &ipv6->sin6_addr, buffer, sizeof buffer) == nullptr) {
            return false;
        }
    } else {
        return false;
    }
    text = buffer;
    return true;
}

// The host name; a failing query raises its system error.
std::string hostName() {
    char name[1024] = {};
    // The last byte is held back and stays zero, because a name cut to fit may come without a
    // terminator.
    if (::gethostname(name, sizeof name - 1) != 0) {
        throw std::system_error(errno, std::generic_category(), "gethostname");
    }
    return name;
}

// The adapter's name decides: "usb0" counts as a USB network address, "eth0" as a plain one.
std::uint32_t classOf(const ifaddrs& adapter) {
    return std::string_view(adapter.ifa_name).starts_with("usb") ? usbNetworkAddress : plainAddress;
}

}  // namespace

std::vector<LocalAddress> listLocalAddresses(std::uint32_t classMask, std::uint32_t options) {
    ifaddrs* adapters = nullptr;
    // A failed query counts as having no adapters, so host names can still be returned.
    if (::getifaddrs(&adapters) != 0) {
        adapters = nullptr;
    }
    std::vector<LocalAddress> addresses;
    for (const ifaddrs* adapter = adapters; adapter != nullptr; adapter = adapter->ifa_next) {
        std::string text;
        // getifaddrs may report an adapter without an address, so the null test has to come first.
        if (adapter->ifa_addr == nullptr || !addressText(adapter->ifa_addr, options, text)) {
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
        addresses.emplace_back(addressClass, text);
    }
    if (adapters != nullptr) {
        ::freeifaddrs(adapters);
    }
    // Host names count as plain addresses, so a mask for USB alone leaves them out. With options
    // 0x0C and the host "lab", both "lab" and "lab.local" are added.
    if ((classMask & plainAddress) != 0 && (options & (hostNameOption | localHostNameOption)) != 0) {
        // hostName can throw, so it is called after the adapter list has been freed.
        const std::string name = hostName();
        if ((options & hostNameOption) != 0) {
            addresses.emplace_back(plainAddress, name);
        }
        if ((options & localHostNameOption) != 0) {
            addresses.emplace_back(plainAddress, name + ".local");
        }
    }
    // std::unique removes neighbouring duplicates, so the sort has to come first.
    std::sort(addresses.begin(), addresses.end());
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    return addresses;
}

}  // namespace kelvor
