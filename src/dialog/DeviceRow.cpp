/*
 * Holds the logic of one device-table row and of the data servers listed in it. Each address of a
 * server becomes an entry through addServer, which asks isLocal whether to put it in front;
 * selectEntry then picks an entry by index and settles the row's interface from it. isLocal rests
 * on isUsbLink, which derives a pair of USB addresses from the serial. Since addServer may insert
 * in front, an index is to be selected after the last server has been added.
 */
#include "dialog/DeviceRow.hpp"

#include <algorithm>
#include <charconv>

namespace kelvor {
const std::vector<std::string>& knownInterfaceNames() {
    static const std::vector<std::string> names{"PCIe", "USB", "1GbE", "10GbE"};
    return names;
}

DataServerEntry::DataServerEntry(std::string entryHost, std::uint16_t entryPort, std::int32_t entryApiLevel,
                                 std::string entryConnectionInterface,
                                 const std::vector<std::string>& instrumentInterfaces)
    : host(std::move(entryHost)),
      port(entryPort),
      apiLevel(entryApiLevel),
      connectionInterface(std::move(entryConnectionInterface)) {
    // Walking the known names rather than the given ones fixes the order and drops unknown names
    // and repeats: {"USB", "PCIe", "USB"} gives {"PCIe", "USB"}.
    for (const std::string& name : knownInterfaceNames()) {
        if (std::ranges::find(instrumentInterfaces, name) != instrumentInterfaces.end()) {
            interfaces.push_back(name);
        }
    }
}

// updating is read from the status member, as rowStatus has been moved from by then; status must
// stay declared before it.
DeviceRow::DeviceRow(std::string rowSerial, std::string rowType, std::string rowInterface,
                     std::string rowStatus, std::string rowOptions, bool rowAvailable, bool rowConnected,
                     std::string rowOwner)
    : serial(std::move(rowSerial)),
      type(std::move(rowType)),
      interface(std::move(rowInterface)),
      status(std::move(rowStatus)),
      options(std::move(rowOptions)),
      available(rowAvailable),
      connected(rowConnected),
      owner(std::move(rowOwner)),
      updating(status.find("Update in progress") != std::string::npos) {}

void DeviceRow::addServer(const std::vector<std::string>& addresses, std::uint16_t port,
                          std::int32_t apiLevel, const std::string& connectionInterface,
                          const std::vector<std::string>& instrumentInterfaces,
                          const LocalAddressLister& listAddresses, std::uint16_t ownServerPort) {
    for (const std::string& address : addresses) {
        DataServerEntry entry(address, port, apiLevel, connectionInterface, instrumentInterfaces);
        if (std::find(entries.begin(), entries.end(), entry) != entries.end()) {
            continue;
        }
        // The first entry needs no isLocal, which may list the system's addresses: its place is
        // the same either way.
        const bool inFront = !entries.empty() && isLocal(entry, *this, listAddresses, ownServerPort);
        entries.insert(inFront ? entries.begin() : entries.end(), std::move(entry));
    }
}

void DeviceRow::selectEntry(std::size_t index) {
    if (index >= entries.size()) {
        return;
    }
    selectedEntryIndex = index;
    const DataServerEntry& entry = entries[index];
    // An interface the instrument is connected through wins over the row's; otherwise the row's
    // stays if offered, so "USB" with {"PCIe", "1GbE"} becomes "PCIe".
    if (entry.interfaces.empty()) {
        interface.clear();
    } else if (!entry.connectionInterface.empty()) {
        interface = entry.connectionInterface;
    } else if (std::ranges::find(entry.interfaces, interface) == entry.interfaces.end()) {
        interface = entry.interfaces.front();
    }
}

DataServerEntry DeviceRow::selectedEntry() const {
    return selectedEntryIndex < entries.size() ? entries[selectedEntryIndex] : DataServerEntry();
}

DataServerEntry DeviceRow::connectedEntry() const {
    for (const DataServerEntry& entry : entries) {
        if (!entry.connectionInterface.empty()) {
            return entry;
        }
    }
    return {};
}

bool DeviceRow::hasConnectedEntry() const {
    return std::any_of(entries.begin(), entries.end(),
                       [](const DataServerEntry& entry) { return !entry.connectionInterface.empty(); });
}

bool DeviceRow::needsFirmwareUpgrade() const {
    return !available && status.find("upgrade device FW") != std::string::npos;
}

bool DeviceRow::sameState(const DeviceRow& other) const {
    // interface and selectedEntryIndex are left out: they can hold the user's choice in the table
    // while a fresh row holds defaults, and DeviceTable::merge copies them over.
    return serial == other.serial && status == other.status && options == other.options &&
           available == other.available && connected == other.connected && entries == other.entries &&
           updating == other.updating && owner == other.owner;
}

bool isUsbLink(const DataServerEntry& entry, const DeviceRow& row, const LocalAddressLister& listAddresses) {
    if (!entry.host.starts_with("192.168.") || row.serial.size() < 7) {
        return false;
    }
    // Characters 3 to 6 of the serial must all be digits; for "12a4" the parse ends early and the
    // row is refused.
    const char* digits = row.serial.data() + 3;
    std::uint32_t n = 0;
    const auto [end, error] = std::from_chars(digits, digits + 4, n);
    if (error != std::errc() || end != digits + 4) {
        return false;
    }
    const std::uint32_t v = 4 * n + 1;
    const std::uint32_t a = (v >> 8) % 256;
    const std::uint32_t b = v % 256;
    const std::string computerSide = "192.168." + std::to_string(a) + "." + std::to_string(b);
    const std::string instrumentSide = "192.168." + std::to_string(a) + "." + std::to_string(b + 1);
    if (entry.host != instrumentSide || !listAddresses) {
        return false;
    }
    const auto addresses = listAddresses(usbNetworkAddress, noLoopback);
    return std::any_of(addresses.begin(), addresses.end(),
                       [&](const LocalAddress& address) { return address.second == computerSide; });
}

bool isLocal(const DataServerEntry& entry, const DeviceRow& row, const LocalAddressLister& listAddresses,
             std::uint16_t ownServerPort) {
    if (entry.host == "127.0.0.1") {
        return entry.port == ownServerPort;
    }
    // The type is tested first, so other instruments never cause a listing of addresses.
    return row.type.starts_with("RQ") && isUsbLink(entry, row, listAddresses);
}

std::string entryLabel(const DataServerEntry& entry, const DeviceRow& row,
                       const LocalAddressLister& listAddresses, std::uint16_t ownServerPort) {
    return isLocal(entry, row, listAddresses, ownServerPort) ? "local" : entry.host;
}

}  // namespace kelvor
