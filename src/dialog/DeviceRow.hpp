#pragma once

#include "dialog/LocalAddresses.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvor {

// The interface names an instrument may be reached through, in the order they are offered.
const std::vector<std::string>& knownInterfaceNames();

// One data server through which an instrument can be reached.
struct DataServerEntry {
    DataServerEntry() = default;
    // Keeps of the instrument's interfaces only the known names, in their order.
    DataServerEntry(std::string host, std::uint16_t port, std::int32_t apiLevel,
                    std::string connectionInterface, const std::vector<std::string>& instrumentInterfaces);

    std::string host;
    std::uint16_t port = 0;
    std::int32_t apiLevel = 0;
    // The interface the instrument is connected through on this server; empty when it is not.
    std::string connectionInterface;
    std::vector<std::string> interfaces;

    bool operator==(const DataServerEntry&) const = default;
};

// One row of the device table.
struct DeviceRow {
    DeviceRow() = default;
    DeviceRow(std::string serial, std::string type, std::string interface, std::string status,
              std::string options, bool available, bool connected, std::string owner);

    // One entry per address; an equal entry is not added twice and a local one (see isLocal) goes in front.
    void addServer(const std::vector<std::string>& addresses, std::uint16_t port, std::int32_t apiLevel,
                   const std::string& connectionInterface,
                   const std::vector<std::string>& instrumentInterfaces,
                   const LocalAddressLister& listAddresses, std::uint16_t ownServerPort);
    // Selects the entry and takes an interface it offers; an index outside the list changes nothing.
    void selectEntry(std::size_t index);
    DataServerEntry selectedEntry() const;
    // The first entry the instrument is connected through, or an empty entry.
    DataServerEntry connectedEntry() const;
    bool hasConnectedEntry() const;
    bool needsFirmwareUpgrade() const;
    // The fields a refresh compares to tell whether a row changed.
    bool sameState(const DeviceRow& other) const;

    std::string id;
    bool selected = false;
    std::string serial;
    std::string type;
    std::string interface;
    std::string status;
    std::string options;
    bool available = false;
    bool connected = false;
    std::string owner;
    std::vector<DataServerEntry> entries;
    std::size_t selectedEntryIndex = 0;
    bool updating = false;
};

// Whether the instrument is reached over its USB network: the host is the instrument's side of the
// 192.168.a.b pair its serial gives, and this computer holds the other side.
bool isUsbLink(const DataServerEntry& entry, const DeviceRow& row, const LocalAddressLister& listAddresses);
// The data server this web server was started for (on this computer, at ownServerPort: another user's
// data server on the same computer is not "local"), or one on an RQ instrument attached to it by USB.
bool isLocal(const DataServerEntry& entry, const DeviceRow& row, const LocalAddressLister& listAddresses,
             std::uint16_t ownServerPort);
// "local" for a local entry, else its host.
std::string entryLabel(const DataServerEntry& entry, const DeviceRow& row,
                       const LocalAddressLister& listAddresses, std::uint16_t ownServerPort);

}  // namespace kelvor
