/*
 * Decides from the session's values which rows are hidden, which can be used and which of their
 * data servers can be chosen. isFilteredOut comes first: isUsable refuses whatever it hides. Local
 * checks and labels go through the functions of DeviceRow with this object's address lister and
 * port, so filter and labels agree on what is local.
 */
#include "dialog/DeviceRules.hpp"

#include "base/Logging.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

namespace kelvor {

bool DeviceRules::isLocal(const DataServerEntry& entry, const DeviceRow& row) const {
    return kelvor::isLocal(entry, row, listAddresses, ownServerPort);
}

std::string DeviceRules::label(const DataServerEntry& entry, const DeviceRow& row) const {
    return entryLabel(entry, row, listAddresses, ownServerPort);
}

bool DeviceRules::isFilteredOut(const DeviceRow& row) const {
    if (!discovery) {
        return false;
    }
    if (!currentHost.empty() && !currentPort.empty()) {
        std::uint16_t port = 0;
        const char* end = currentPort.data() + currentPort.size();
        const auto parsed = std::from_chars(currentPort.data(), end, port);
        // A port that is not wholly a number in range, such as "80x" or "70000", is logged and
        // hides nothing by itself; the local-only test below still applies.
        if (parsed.ec != std::errc() || parsed.ptr != end) {
            QO_LOG(logging::error) << "Invalid data server port number: " << currentPort;
        } else if (std::none_of(row.entries.begin(), row.entries.end(), [&](const DataServerEntry& entry) {
                       return entry.host == currentHost && entry.port == port &&
                              entry.apiLevel == static_cast<std::int32_t>(currentApiLevel);
                   })) {
            return true;
        }
    }
    if (localOnly) {
        // A connected row is judged by the server it is connected through, even if another of its
        // entries is local.
        if (row.connected && !isLocal(row.connectedEntry(), row)) {
            return true;
        }
        return std::none_of(row.entries.begin(), row.entries.end(),
                            [&](const DataServerEntry& entry) { return isLocal(entry, row); });
    }
    return false;
}

bool DeviceRules::isUsable(const DeviceRow& row) const {
    if (isFilteredOut(row) || row.updating) {
        return false;
    }
    if (discovery && !currentHost.empty() && row.connected) {
        return row.connectedEntry().host == currentHost;
    }
    return row.available || row.connected;
}

std::string DeviceRules::statusText(const DeviceRow& row) const {
    if (row.connected && !row.updating) {
        return "Connected to " + label(row.connectedEntry(), row);
    }
    return row.status;
}

bool DeviceRules::isEntryDisabled(const DataServerEntry& entry, const DeviceRow& row) const {
    if (localOnly && !isLocal(entry, row)) {
        return true;
    }
    // Past the local-only test a current host alone decides; the port is not compared.
    if (!currentHost.empty()) {
        return currentHost != entry.host;
    }
    return row.hasConnectedEntry() && row.connectedEntry().host != entry.host;
}

}  // namespace kelvor
