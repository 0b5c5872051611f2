/*
 * Checks how the class mask and the flags passed to listLocalAddresses decide which addresses come
 * back. Each call uses another pair, and the entries are pairs of an address class and a text. The
 * host name is read from the system at run time, so the expectations hold on whatever machine runs
 * them.
 */
#include "dialog/LocalAddresses.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

namespace kelvor {
namespace {

bool lists(const std::vector<LocalAddress>& addresses, std::uint32_t addressClass, const std::string& text) {
    return std::find(addresses.begin(), addresses.end(), LocalAddress{addressClass, text}) != addresses.end();
}

TEST(LocalAddressesTest, FlagsAddLoopbackIpv6AndTheHostNamesOnlyWhereTheMaskAllows) {
    // The zeroed buffer, with its last byte kept out of the call, leaves the name terminated even
    // if it gets cut.
    char name[1024] = {};
    ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
    const std::string host = name;

    const auto plain = listLocalAddresses(15, 0x01);
    EXPECT_FALSE(lists(plain, plainAddress, "127.0.0.1"));
    EXPECT_FALSE(lists(plain, plainAddress, host));

    const auto named = listLocalAddresses(15, 0x1d);
    EXPECT_TRUE(lists(named, plainAddress, "127.0.0.1"));
    EXPECT_TRUE(lists(named, plainAddress, host));
    EXPECT_TRUE(lists(named, plainAddress, host + ".local"));
    EXPECT_TRUE(std::is_sorted(named.begin(), named.end()));
    // Equal entries are neighbours in a sorted list, so this finds any duplicate.
    EXPECT_TRUE(std::adjacent_find(named.begin(), named.end()) == named.end());

    const auto usb = listLocalAddresses(usbNetworkAddress, 0x0d);
    EXPECT_TRUE(std::all_of(usb.begin(), usb.end(), [](const LocalAddress& a) { return a.first == usbNetworkAddress; }))
        << "host names come only with the plain class in the mask";

    for (const LocalAddress& address : listLocalAddresses(15, 0x11)) {
        EXPECT_EQ(address.second.find(':'), std::string::npos) << "IPv6 only with 0x02: " << address.second;
    }
}

}  // namespace
}  // namespace kelvor
