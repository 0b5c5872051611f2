/*
 * Builds fresh device rows from three sources: discovery messages, the data server's JSON device
 * list and the paths of a KX2 server. Discovery can report one instrument from several servers, so
 * its rows are gathered by serial first and get their selected server when all entries are in; the
 * current table is read just for the user's earlier choice. The other two sources know a single
 * server and give each row one entry made from the given connection. The rows carry no id yet;
 * DeviceTable::merge assigns it.
 */
#include "dialog/DeviceSources.hpp"

#include "base/BoundedMarkup.hpp"
#include "dialog/DiscoveryLimits.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>
#include <string_view>
#include <unordered_map>

namespace kelvor {
namespace {

std::vector<std::string> splitAtComma(const std::string& text) {
    std::vector<std::string> parts;
    // Parts are neither trimmed nor merged: "USB, PCIe" gives "USB" and " PCIe", and an empty text
    // gives one empty part.
    boost::algorithm::split(parts, text, [](char c) { return c == ','; });
    return parts;
}

using RowsBySerial = std::unordered_map<std::string_view, const DeviceRow*>;

// The first row of each serial in the table.
RowsBySerial indexBySerial(const std::vector<DeviceRow>& rows) {
    RowsBySerial index;
    for (const DeviceRow& row : rows) {
        // emplace leaves an existing key alone, so the first row wins. Keys and pointers refer
        // into rows, which must outlive the index and stay unchanged.
        index.emplace(row.serial, &row);
    }
    return index;
}

// The entry of the old row's server, when the new row still offers it.
std::size_t keptEntryIndex(DeviceRow& row, const RowsBySerial& current) {
    const auto found = current.find(row.serial);
    if (found == current.end()) {
        return 0;
    }
    const DeviceRow* old = found->second;
    const std::string oldHost = old->selectedEntry().host;
    // The old interface is restored even if the old server is gone; the selectEntry call that
    // follows replaces it when the chosen entry does not offer it.
    if (!old->interface.empty()) {
        row.interface = old->interface;
    }
    for (std::size_t i = 0; i < row.entries.size(); ++i) {
        if (row.entries[i].host == oldHost) {
            return i;
        }
    }
    return 0;
}

}  // namespace

std::vector<DeviceRow> rowsFromDiscovery(const std::vector<DiscoveryServerEntry>& servers,
                                         const std::vector<DeviceRow>& current,
                                         const LocalAddressLister& listAddresses,
                                         std::uint16_t ownServerPort) {
    std::map<std::string, DeviceRow> bySerial;
    for (const DiscoveryServerEntry& server : servers) {
        if (server.type != "dataserver") {
            continue;
        }
        for (const DiscoveryDeviceEntry& device : server.devices) {
            // Type, status, options, availability and owner come from the first server that
            // reports the serial; later ones add entries and can only turn connected on. The
            // interface stays empty until an entry is selected.
            auto [at, added] = bySerial.try_emplace(device.serial, device.serial, device.type, "",
                                                    device.status, device.options, device.available,
                                                    !device.connected.empty(), device.owner);
            DeviceRow& row = at->second;
            row.addServer(server.addresses, server.port, static_cast<std::int32_t>(server.apiVersion),
                          device.connected, device.interfaces, listAddresses, ownServerPort);
            if (!added && !device.connected.empty()) {
                row.connected = true;
            }
        }
    }
    const RowsBySerial currentBySerial = indexBySerial(current);
    std::vector<DeviceRow> rows;
    rows.reserve(bySerial.size());
    for (auto& [serial, row] : bySerial) {
        const auto connectedAt =
            std::find_if(row.entries.begin(), row.entries.end(),
                         [](const DataServerEntry& e) { return !e.connectionInterface.empty(); });
        // A live connection outranks the user's earlier choice. Selecting waits until here because
        // a local entry inserted in front shifts the indexes.
        if (connectedAt != row.entries.end()) {
            row.selectEntry(static_cast<std::size_t>(connectedAt - row.entries.begin()));
        } else {
            row.selectEntry(keptEntryIndex(row, currentBySerial));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<DeviceRow> rowsFromDeviceNodes(const std::string& connectedSerials,
                                           const std::string& devicesJson,
                                           const DataServerEntry& connection) {
    const std::vector<std::string> connectedList = splitAtComma(connectedSerials);
    boost::property_tree::ptree tree;
    readBoundedJson(devicesJson, "the data server's list of devices", tree,
                    DiscoveryLimits::deviceListBounds);
    std::vector<DeviceRow> rows;
    for (const auto& [serial, device] : tree) {
        const std::vector<std::string> listed = splitAtComma(device.get<std::string>("INTERFACES", ""));
        const std::string inUse = device.get<std::string>("INTERFACE", "");
        std::vector<std::string> interfaces;
        std::string chosen;
        // The interface in use counts only if it is listed and known; otherwise the first known
        // one is chosen. "10GbE,USB" with "1GbE" in use gives {"USB", "10GbE"} and the choice
        // "USB".
        for (const std::string& name : knownInterfaceNames()) {
            if (std::find(listed.begin(), listed.end(), name) != listed.end()) {
                interfaces.push_back(name);
                if (name == inUse) {
                    chosen = name;
                }
            }
        }
        if (chosen.empty() && !interfaces.empty()) {
            chosen = interfaces.front();
        }
        // A serial in the connected list does not count as connected when none of its interfaces
        // is known.
        const bool connected = !chosen.empty() && std::find(connectedList.begin(), connectedList.end(),
                                                            serial) != connectedList.end();
        DeviceRow row(serial, device.get<std::string>("DEVTYPE", ""), chosen,
                      device.get<std::string>("STATUS", ""), device.get<std::string>("OPTIONS", ""),
                      device.get<std::uint64_t>("AVAILABLE", 0) != 0, connected,
                      device.get<std::string>("OWNER", ""));
        row.entries.emplace_back(connection.host, connection.port, connection.apiLevel, chosen, interfaces);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<DeviceRow> rowsFromKx2Listing(
    const std::vector<std::string>& rootPaths,
    const std::function<std::string(const std::string& path)>& readOptions,
    const DataServerEntry& connection) {
    static const std::regex devicePath("^\\/dev[0-9]+$", std::regex::icase);
    std::vector<DeviceRow> rows;
    for (const std::string& path : rootPaths) {
        // Only a whole top-level path matches, in upper or lower case: "/DEV1234" gives the serial
        // "dev1234", while "/dev1234/demods" is skipped. The options are read with the path as
        // listed.
        if (!std::regex_match(path, devicePath)) {
            continue;
        }
        DeviceRow row(boost::algorithm::to_lower_copy(path.substr(1)), "KX2LI", "USB", "Connected",
                      readOptions(path + "/features/options"), true, true, "");
        DataServerEntry entry = connection;
        // Both interface fields are set so that connectedEntry finds this entry, from which
        // statusText takes its label.
        entry.interfaces = {"USB"};
        entry.connectionInterface = "USB";
        row.entries.push_back(std::move(entry));
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace kelvor
