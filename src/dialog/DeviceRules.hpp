#pragma once

#include "dialog/DeviceRow.hpp"

#include <cstdint>
#include <string>

namespace kelvor {

// The session values that decide which device rows are shown and usable.
struct DeviceRules {
    bool discovery = false;
    std::string currentHost;
    std::string currentPort;
    std::int64_t currentApiLevel = 0;
    bool localOnly = true;
    LocalAddressLister listAddresses;
    // The port of the data server this web server was started for (--server-port).
    std::uint16_t ownServerPort = 0;

    bool isLocal(const DataServerEntry& entry, const DeviceRow& row) const;
    std::string label(const DataServerEntry& entry, const DeviceRow& row) const;
    // Hidden rows: without discovery none; else those the current server or the local-only choice rule out.
    bool isFilteredOut(const DeviceRow& row) const;
    bool isUsable(const DeviceRow& row) const;
    // "Connected to" and the connected entry's label, or the status as reported.
    std::string statusText(const DeviceRow& row) const;
    // Whether the entry can not be chosen in the data-server select of the row.
    bool isEntryDisabled(const DataServerEntry& entry, const DeviceRow& row) const;
};

}  // namespace kelvor
