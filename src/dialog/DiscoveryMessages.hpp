#pragma once

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvor {

// One instrument as a data server announces it.
struct DiscoveryDeviceEntry {
    std::string serial;
    std::string type;
    std::string address;
    std::vector<std::string> interfaces;
    std::string connected;
    bool available = true;
    std::string owner;
    std::string status;
    std::string options;

    bool operator==(const DiscoveryDeviceEntry&) const = default;
};

// One data server with the instruments it serves.
struct DiscoveryServerEntry {
    std::string type;
    std::vector<std::string> addresses;
    std::uint16_t port = 0;
    std::uint32_t apiVersion = 0;
    std::vector<DiscoveryDeviceEntry> devices;

    bool operator==(const DiscoveryServerEntry&) const = default;
};

// What the entries of one discovery cycle may still take; entries beyond it are dropped.
struct DiscoveryBudget {
    std::size_t servers;
    std::size_t devices;

    static DiscoveryBudget perCycle();
};

struct DiscoveryRequest {
    std::string request;
    std::uint32_t version = 0;
    std::string id;
    std::uint32_t minDiscoveryVersion = 0;
    std::vector<std::string> devices;
    std::vector<std::string> servers;

    std::string toJson() const;
};

struct DiscoveryAnswer {
    std::string request;
    std::uint32_t version = 0;
    // The "version" text when it did not convert.
    std::optional<std::string> invalidVersion;
    std::string id;
    std::uint32_t minDiscoveryVersion = 0;
    std::vector<DiscoveryDeviceEntry> devices;
    std::vector<DiscoveryServerEntry> servers;

    void read(const boost::property_tree::ptree& tree, DiscoveryBudget& budget);
};

// Line feeds inside double-quoted runs become backslash and "n", so that multi-line texts parse; an
// escaped quote (\") inside a run does not end it.
std::string escapeNewlinesInQuotes(const std::string& text);

// The unsigned 32-bit value of decimal digits with one optional sign (a minus negates modulo 2^32);
// nothing when the text holds anything else or does not fit.
std::optional<std::uint32_t> parseDiscoveryNumber(const std::string& text);

// A text from the network fit for one log line: cut to the text cap, control characters escaped.
std::string loggableText(const std::string& text);

// Parses one datagram. Raises the JSON parser's error for a text that is not JSON; an answer of another
// message type gives nothing.
std::optional<DiscoveryAnswer> readDiscoveryAnswer(const std::string& datagram, DiscoveryBudget& budget);

}  // namespace kelvor
