#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kelvor {

// Address classes of network adapters, as bits of a class mask.
enum LocalAddressClass : std::uint32_t {
    usbNetworkAddress = 2,
    suffixedAddress = 4,
    plainAddress = 8,
};

// Option bits of the listing: listLoopback (17) lists the loopback adapter, noLoopback (1) does not; 0x02
// adds IPv6 addresses, 0x04 the host name and 0x08 the host name with ".local" (both of the plain class).
enum LocalAddressOptions : std::uint32_t {
    noLoopback = 1,
    listLoopback = 17,
};

using LocalAddress = std::pair<std::uint32_t, std::string>;
using LocalAddressLister =
    std::function<std::vector<LocalAddress>(std::uint32_t classMask, std::uint32_t options)>;

// The IPv4 (and with 0x02 IPv6) addresses of the adapters that are up and running (getifaddrs), sorted by
// class and text,
// without duplicates. Linux knows no adapter DNS suffix, so every address is of the plain class, except
// those of adapters named "usb..." (the instrument's USB network), which are of the USB class. No adapters
// when the system query fails; a failing host-name query raises its system error.
std::vector<LocalAddress> listLocalAddresses(std::uint32_t classMask, std::uint32_t options);

}  // namespace kelvor
