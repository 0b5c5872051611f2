#pragma once

#include "dialog/DeviceRow.hpp"
#include "dialog/DiscoveryMessages.hpp"

#include <functional>
#include <string>
#include <vector>

namespace kelvor {

// Rows of the instruments that discovery found, one per serial (in serial order) with an entry per
// server address, the local one first (see isLocal). A row keeps the data server the user chose in the
// current table while it is offered.
std::vector<DeviceRow> rowsFromDiscovery(const std::vector<DiscoveryServerEntry>& servers,
                                         const std::vector<DeviceRow>& current,
                                         const LocalAddressLister& listAddresses,
                                         std::uint16_t ownServerPort);

// Rows of the data server's own device list: the texts of "/QO/DEVICES/CONNECTED" and "/QO/DEVICES".
// `connection` carries the host, port and API level of the session's connection. Raises the JSON reader's
// error when the list is not a JSON object of objects.
std::vector<DeviceRow> rowsFromDeviceNodes(const std::string& connectedSerials,
                                           const std::string& devicesJson, const DataServerEntry& connection);

// Rows of a KX2-family server: one per top-level "/devN" path, options read through the reader (which
// returns nothing when the read failed).
std::vector<DeviceRow> rowsFromKx2Listing(
    const std::vector<std::string>& rootPaths,
    const std::function<std::string(const std::string& path)>& readOptions,
    const DataServerEntry& connection);

}  // namespace kelvor
