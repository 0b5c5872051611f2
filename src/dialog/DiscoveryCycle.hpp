#pragma once

#include "dialog/DiscoveryMessages.hpp"
#include "dialog/LocalAddresses.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kelvor {

// What one discovery cycle asks where, and how long it listens.
struct DiscoverySettings {
    std::uint32_t addressClassMask = 15;
    std::vector<std::uint16_t> ports;
    std::chrono::milliseconds cycleTimeout;
    std::chrono::milliseconds pause;
    LocalAddressLister listAddresses;

    static DiscoverySettings standard(std::uint32_t addressClassMask, std::vector<std::uint16_t> ports);
};

// The servers one socket heard from, and whether it was bound to a loopback address.
struct InterfaceAnswers {
    bool loopback = false;
    std::vector<DiscoveryServerEntry> servers;
};

// Joins the answers of a cycle's sockets in creation order; those of loopback sockets go in front.
std::vector<DiscoveryServerEntry> collectCycleServers(std::vector<InterfaceAnswers> answers);

// Sends the request from every local address to every port and collects the answers until the cycle's
// deadline (steady clock). Nothing when there is no local address, or when `stopRequested` said true: it is
// asked every turn of the discovery, so that a server that stops does not wait for the deadline. Raises
// when an address text is no IP address or the event loop fails.
std::optional<std::vector<DiscoveryServerEntry>> runDiscoveryCycle(
    const DiscoverySettings& settings, const DiscoveryRequest& request,
    const std::function<bool()>& stopRequested = [] { return false; });

}  // namespace kelvor
