/*
 * Keeps the session dialog's device table current and carries the user's choices in it back to the
 * data server. updateDeviceList takes rows from discovery, a KX2 listing or the device nodes,
 * merges them into deviceTable and, when something changed, refreshes start buttons, messages and
 * selection in that order. selectDeviceRow and handleDeviceRowChange copy the chosen row into the
 * selected values. Nothing is sent to the page from here: methods set change flags or queue rows
 * in deviceTable.changedRows, which render later writes out.
 */
#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "dialog/DeviceSources.hpp"
#include "dialog/HTMLSessionDialog.hpp"
#include "model/Device.hpp"
#include "model/SessionContext.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>

namespace kelvor {
namespace {

// Node listing flags: the full paths of the nodes below the path.
constexpr std::uint32_t listFlags = 2;

}  // namespace

// Tells the two server kinds apart by the number of paths below "/QO/DEVICES/": none or one gives
// "qoServerKX2", two or more give "qoDataServer". With discovery on, or without a connected server
// that answers in time, serverType stays as it was.
void HTMLSessionDialog::determineServerType() {
    if (discoveryOn() || !dataServer || !dataServer->isConnected() || dataServer->answersLate()) {
        return;
    }
    try {
        serverType =
            dataServer->listNodes("/QO/DEVICES/", listFlags).size() < 2 ? "qoServerKX2" : "qoDataServer";
    } catch (const QOException& error) {
        QO_LOG(logging::error) << getExceptionMessage(error);
        // Empty means not yet known: updateDeviceList asks again on its next call, and
        // connectDevice refuses until then.
        serverType.clear();
    }
}

DataServerEntry HTMLSessionDialog::connectionEntry() const {
    if (!dataServer) {
        return {};
    }
    return DataServerEntry(dataServer->host(), dataServer->port(), dataServer->apiLevel(), "", {});
}

// Without a connection this gives no rows, and updateDeviceList merges that empty list like any
// other. The node source differs: it is not asked while disconnected, so its last table stays.
std::vector<DeviceRow> HTMLSessionDialog::rowsFromKx2Source() {
    if (!dataServer || !dataServer->isConnected()) {
        return {};
    }
    return rowsFromKx2Listing(
        dataServer->listNodes("/", listFlags),
        [this](const std::string& path) {
            // Each failed read is caught by itself and replaced by an empty text, so one device
            // that does not answer does not abort the listing of the others.
            try {
                return dataServer->readText(path);
            } catch (const QOException& error) {
                // The path is cut at its last "/features" for the log: "/dev1234/features/options"
                // is reported as "/dev1234", and a path without that part as a whole.
                QO_LOG(logging::error) << "Could not read device options for device "
                                       << path.substr(0, path.rfind("/features")) << ". " << error.what();
                return std::string();
            }
        },
        connectionEntry());
}

// A failed read or a list that is not JSON keeps the table as it is.
std::vector<DeviceRow> HTMLSessionDialog::rowsFromNodeSource() {
    // dataServer must be set, which updateDeviceList checks. Exceptions are left to that caller,
    // which returns before the merge, so a half-read list does not reach the table.
    const std::string connected = dataServer->readText("/QO/DEVICES/CONNECTED");
    const std::string devicesText = dataServer->readText("/QO/DEVICES");
    return rowsFromDeviceNodes(connected, devicesText, connectionEntry());
}

void HTMLSessionDialog::updateDeviceList() {
    std::vector<DeviceRow> fresh;
    if (serverType.empty()) {
        determineServerType();
    }
    if (discoveryOn()) {
        fresh = rowsFromDiscovery(discoveredServers(), deviceTable.rows, listAddresses,
                                  page().settings.server.serverPort);
    } else if (dataServer && dataServer->answersLate()) {
        // A held server would keep the page's poll waiting for each request's time-out: the table stays
        // as it is until the server answers again.
        return;
    } else if (serverType == "qoServerKX2") {
        fresh = rowsFromKx2Source();
    } else if (serverType == "qoDataServer" && dataServer) {
        if (!dataServer->isConnected()) {
            return;
        }
        try {
            fresh = rowsFromNodeSource();
        } catch (const std::exception& error) {
            QO_LOG(logging::error) << "Session Dialog - polling device data failed: " << error.what();
            updateMessages();
            return;
        }
    } else {
        return;
    }
    // The merge gets the serial selected now and reports the row id to select again. A poll that
    // changed nothing ends here without marking the dialog for a new render.
    const auto merged = deviceTable.merge(std::move(fresh), selectedDevice->get(), rules());
    if (!merged.changed) {
        return;
    }
    updateStartButtons();
    updateMessages();
    selectDeviceRow(merged.previousSelection);
    devicesBodyChanged = true;
    markSelfChanged();
}

// Marks the row in the table, then copies its serial and interface into the selected values. Host,
// port and API level come from the row's chosen server, but with discovery on only; otherwise they
// are empty and 0. When no row is found, the empty defaults clear the selection.
void HTMLSessionDialog::selectDeviceRow(const std::string& rowId) {
    const DeviceRules current = rules();
    const DeviceRow* chosen = deviceTable.selectRow(rowId, current);
    std::string device, interface, host;
    int64_t port = 0;
    int64_t apiLevel = 0;
    if (chosen != nullptr) {
        device = chosen->serial;
        interface = chosen->interface;
        if (current.discovery) {
            const DataServerEntry entry = chosen->selectedEntry();
            host = entry.host;
            port = entry.port;
            apiLevel = entry.apiLevel;
        }
    }
    if (device == selectedDevice->get() && interface == selectedInterface->get() &&
        host == selectedHost->get()) {
        return;
    }
    selectedDevice->setIfChanged(device);
    selectedInterface->setIfChanged(interface);
    selectedHost->setIfChanged(host);
    selectedPort->setIfChanged(port);
    selectedApiLevel->setIfChanged(apiLevel);
}

// Fits the selection to the filters just before render writes the table body. When the selected
// device's row is hidden, the first shown row takes over: with A selected but hidden and B and C
// shown, B is selected.
void HTMLSessionDialog::reconcileSelection() {
    if (deviceTable.rows.empty()) {
        return;
    }
    const DeviceRules current = rules();
    bool selectionMustMove = false;
    std::string firstShown;
    bool anyShown = false;
    for (DeviceRow& row : deviceTable.rows) {
        const bool hidden = current.isFilteredOut(row);
        if (row.serial == selectedDevice->get() && hidden) {
            selectionMustMove = true;
        }
        if (hidden) {
            continue;
        }
        if (!anyShown) {
            anyShown = true;
            firstShown = row.id;
        }
        // A shown row moves to a server entry that is local while the local filter is on, or that
        // has the session's current host. A row with a connected entry keeps its choice, and an
        // entry already chosen is not queued again.
        for (std::size_t i = 0; i < row.entries.size(); ++i) {
            const DataServerEntry& entry = row.entries[i];
            const bool candidate = (current.localOnly && current.isLocal(entry, row)) ||
                                   (!current.currentHost.empty() && current.currentHost == entry.host);
            if (candidate && !row.hasConnectedEntry() && row.selectedEntryIndex != i) {
                row.selectEntry(i);
                deviceTable.changedRows.push_back(row);
            }
        }
    }
    // This waits for the end of the loop because the first shown row may come after the hidden
    // one. When every row is hidden the id is empty, which clears the selection.
    if (selectionMustMove) {
        selectDeviceRow(firstShown);
    }
}

void HTMLSessionDialog::updateStartButtons(const std::string& /*path*/) {
    if (!startDeviceAndUiReadOnly) {
        return;
    }
    const bool usable = deviceTable.hasUsableRow(rules());
    // Two of the starts need a settings file and no auto start besides a usable device; the
    // default start needs the device alone. A usable device with an empty settings table therefore
    // gives the locks true, true, false.
    const bool startable = usable && !settingsTable.rows.empty() && !autoStart->get();
    startDeviceAndUiReadOnly->setReadOnlyUI(!startable);
    startUiReadOnly->setReadOnlyUI(!startable);
    startDefaultReadOnly->setReadOnlyUI(!usable);
    const StartButtonLocks locks{!startable, !startable, !usable};
    if (locks != startLocks) {
        startLocks = locks;
        frameFieldsChanged = true;
        markSelfChanged();
    }
}

// The order of the branches is the priority: the state code in show wins over the table, an empty
// table over the firmware hints, and a usable device over the texts that begin with "No device
// available".
void HTMLSessionDialog::updateMessages(const std::string& /*path*/) {
    if (!show) {
        return;
    }
    const int64_t shown = show->get();
    std::string newTitle = "Device and Settings";
    std::string newMessage;
    std::string anchor;
    const bool usable = deviceTable.hasUsableRow(rules());
    // The dialog has no address field: the session reconnects to the server the web server was started for.
    const std::string ownServer =
        page().settings.server.serverIp + ":" + std::to_string(page().settings.server.serverPort);
    if (shown == 3) {
        newTitle = "Loading...";
    } else if (shown == 400 || shown == 500) {
        newTitle = "Restarting...";
        newMessage = "[Info] The Velmar User Interface is restarting.\n";
    } else if (shown == 1000) {
        newTitle = "Velmar Data Server Connect";
        newMessage =
            "[Info] There is no Velmar Data Server connection available. The page connects to the Data "
            "Server at " +
            ownServer +
            " as soon as it answers; another Data Server is given to the "
            "Web Server with --server-ip and --server-port.\n";
    } else if (shown == 1001) {
        newTitle = "Velmar Data Server Change";
        newMessage =
            "[Info] Another Data Server is given to the Web Server with --server-ip and "
            "--server-port; this page uses the one at " +
            ownServer + ".\n";
    } else if (deviceTable.rows.empty()) {
        newMessage =
            "[Info] No device available. Ensure that the device is switched on and connected to the "
            "network / computer which runs the Velmar Data Server.\n";
        anchor = "#noDevicesDiscovered.device.messages";
    } else if (usable && deviceTable.needsFirmwareUpgrade) {
        newMessage =
            "[Info] Some devices need a FW upgrade. Please follow the steps described in the help.\n";
        anchor = "#firmwareUpgradeNeeded.device.messages";
    } else if (usable) {
        anchor = "#deviceAndSettingsDialog";
    } else if (deviceTable.devicesUpdating) {
        newMessage = "[Info] No device available. Some devices are updating, please wait.\n";
    } else if (deviceTable.needsFirmwareUpgrade) {
        newMessage =
            "[Info] No device available. Some devices need a FW upgrade. Please follow the steps described "
            "in the help.\n";
        anchor = "#firmwareUpgradeNeeded.device.messages";
    } else {
        newMessage = "[Info] No device available.\n";
        anchor = "#noDevicesAvailable.device.messages";
    }
    newMessage += settingsRefusals + previousSessionMessage->get();
    const std::string newHelpLink = "help?section=deviceAndSettingsDialog" + anchor;
    // helpLink is a plain string, so its change is found and flagged by hand, while title and
    // message leave that to setIfChanged.
    if (newHelpLink != helpLink) {
        helpLink = newHelpLink;
        helpLinkChanged = true;
        markSelfChanged();
    }
    title->setIfChanged(newTitle);
    message->setIfChanged(newMessage);
}

// Throws when the server no longer lists the session's device. The timer limits how often the
// server is asked; a failure of the listing itself is not caught here and reaches the caller.
void HTMLSessionDialog::checkDeviceAvailability() {
    if (!deviceCheck_->elapse(2)) {
        return;
    }
    const std::string serial = instrument_.device.getSerial();
    // A session the user disconnected has no data server to ask.
    if (serial.empty() || !dataServer || currentHost->get().empty()) {
        return;
    }
    const auto listed = dataServer->listNodes("/", listFlags);
    // The whole path is compared without regard to case: for the serial dev1234, "/DEV1234" fits,
    // but "/dev12345" and "/dev1234/features" do not.
    const bool known = std::any_of(listed.begin(), listed.end(), [&](const std::string& path) {
        return boost::algorithm::iequals(path, "/" + serial);
    });
    if (!known) {
        BOOST_THROW_EXCEPTION(
            DORUZOSessionDeviceLostException("The Velmar Data Server lost its connection to the device."));
    }
}

// Has render send the whole table body again, so that a switch already moved in the browser goes
// back to the state the table holds.
void HTMLSessionDialog::refuseConnect() {
    devicesBodyChanged = true;
    markSelfChanged();
}

// Asks the server to connect or disconnect the row's device without touching the row itself: a new
// state reaches the table with a later updateDeviceList, while a refusal or failure redraws the
// present one. An empty id is only logged.
void HTMLSessionDialog::connectDevice(const std::string& rowId, bool connect) {
    if (rowId.empty()) {
        QO_LOG(logging::error) << "Empty row id provided";
        return;
    }
    const DeviceRenderState state = renderState();
    if (serverType == "qoServerKX2" || serverType.empty() ||
        (state.rules.discovery && state.rules.currentHost.empty())) {
        refuseConnect();
        return;
    }
    const DeviceRow* row = deviceTable.find(rowId);
    // A missing row becomes empty texts, so the test below returns before row->type is read, and
    // row is not null from there on.
    const std::string serial = row != nullptr ? row->serial : std::string();
    const std::string interface = row != nullptr ? row->interface : std::string();
    if (serial.empty() || interface.empty() || boost::algorithm::to_lower_copy(row->type) == "kx2") {
        QO_LOG(logging::error) << "Device serial or interface is not defined";
        refuseConnect();
        return;
    }
    // The switch a browser shows locked is refused here too: the browser may not be trusted with it.
    if (!state.rules.isUsable(*row) || !dataServer || !dataServer->isConnected()) {
        refuseConnect();
        return;
    }
    const std::string lowerSerial = boost::algorithm::to_lower_copy(serial);
    try {
        if (connect) {
            dataServer->connectDevice(lowerSerial, interface);
        } else {
            dataServer->disconnectDevice(lowerSerial);
        }
    } catch (const std::exception&) {
        // This text stands until updateMessages next writes its own.
        message->setIfChanged((connect ? "Data server was unable to connect to the device "
                                       : "Data server was unable to disconnect from the device ") +
                              serial);
        refuseConnect();
    }
}

void HTMLSessionDialog::handleDeviceRowChange(const std::string& rowId, const std::string& what,
                                              std::int64_t choice) {
    // A negative choice wraps to a huge number, -1 to 18446744073709551615, so the upper-bound
    // tests below refuse it too.
    const auto position = static_cast<std::uint64_t>(choice);
    // A connected row is treated like a missing one: neither its interface nor its server can be
    // changed while it is connected.
    auto notConnected = [&]() -> DeviceRow* {
        DeviceRow* row = deviceTable.find(rowId);
        return row != nullptr && !row->connected ? row : nullptr;
    };
    if (what == "interface") {
        DeviceRow* row = notConnected();
        const DataServerEntry entry = row != nullptr ? row->selectedEntry() : DataServerEntry();
        if (row == nullptr || position >= entry.interfaces.size()) {
            QO_LOG(logging::warning) << "Invalid value(s) for data server interface selection. Row ID "
                                     << rowId << ", selected interface " << choice;
            return;
        }
        // The choice counts from 0 in the chosen server's list: with "1GbE" and "USB", 1 gives
        // "USB" and 2 was refused above.
        row->interface = entry.interfaces[position];
        if (row->selected) {
            selectedInterface->setIfChanged(row->interface);
        }
        if (deviceTable.sort.column == 4) {
            deviceTable.sortRows(rules());
            markSelfChanged();
        }
    } else if (what == "dataserver") {
        DeviceRow* row = notConnected();
        if (row == nullptr || position >= row->entries.size()) {
            QO_LOG(logging::warning) << "Invalid value(s) for data server selection. Row ID " << rowId
                                     << ", selected server " << choice;
            return;
        }
        // The old entry is kept for comparison: the row is queued for drawing only when the new
        // server offers other interfaces.
        const DataServerEntry before = row->selectedEntry();
        row->selectEntry(position);
        const DataServerEntry after = row->selectedEntry();
        if (before.interfaces != after.interfaces) {
            deviceTable.changedRows.push_back(*row);
            markSelfChanged();
        }
        // The selected host, port and API level are in use with discovery only. row->interface is
        // read after selectEntry, in case the switch changed it.
        if (row->selected && discoveryOn()) {
            selectedHost->setIfChanged(after.host);
            selectedPort->setIfChanged(after.port);
            selectedApiLevel->setIfChanged(after.apiLevel);
            selectedInterface->setIfChanged(row->interface);
        }
        if (deviceTable.sort.column == 3) {
            deviceTable.sortRows(rules());
            markSelfChanged();
        }
    } else {
        QO_LOG(logging::warning) << "handleDeviceRowChange Action " << what << " not defined";
    }
}

}  // namespace kelvor
