/*
 * Turns the dialog's state into page fragments and the browser's commands into calls on the
 * dialog. action parses a command and passes it on or sorts a table; the effects are left as
 * change flags and queued rows. render then clears each flag as it writes the part it stands for,
 * whole table parts first and single rows last. Both tables follow this pattern, and markChanged
 * sets all the flags for a complete redraw.
 */
#include "dialog/HTMLSessionDialog.hpp"

#include "base/Logging.hpp"
#include "client/QOAPIException.hpp"
#include "model/CmdParser.hpp"
#include "model/Device.hpp"
#include "model/LocalizeMap.hpp"
#include "model/SessionContext.hpp"
#include "ui/ResponseChunk.hpp"
#include "ui/UpdateFragment.hpp"

#include <boost/lexical_cast.hpp>

namespace kelvor {
namespace {

// The command's data item as typed, or the error the action raises when there is none. Items name files
// and are written into them, so they are taken unescaped; what shows them escapes them.
const std::string& requireData(const CmdParser& command, std::size_t needed, const char* missing) {
    // needed must be at least 1, because the first item is returned even if the caller wants only
    // the check. The reference points into the command and lasts no longer than it.
    if (command.typedData.size() < needed) {
        BOOST_THROW_EXCEPTION(QOAPIException(missing, 0x8000));
    }
    return command.typedData.front();
}

// Guards each single access, also where requireData asked for fewer items than are read:
// "seshsort" with one item passes that check and fails here with "Missing command data item 1".
const std::string& item(const CmdParser& command, std::size_t index) {
    if (index >= command.typedData.size()) {
        BOOST_THROW_EXCEPTION(QOAPIException("Missing command data item " + std::to_string(index), 0x8000));
    }
    return command.typedData[index];
}

}  // namespace

// Collects what drawing a device row needs, so that all rows of one pass are drawn by the same
// rules. The tooltip is looked up with discovery on only. connectDevice uses this state too, and
// so judges a row by the rules it was drawn with.
DeviceRenderState HTMLSessionDialog::renderState() const {
    DeviceRenderState state;
    state.rules = rules();
    state.serverType = serverType;
    if (state.rules.discovery) {
        const std::string family = instrument_.device.getDeviceType();
        const auto options = instrument_.device.getOptions();
        state.localOnlyTooltip =
            lookupLocalizeParam("loc.sessionDialogLocalOnly.tooltip", page().texts, family, options);
    }
    return state;
}

void HTMLSessionDialog::render(ResponseChunk& chunk, ResponseChunkList& chunks) {
    std::ostringstream& out = chunks.addChunk().stream;
    if (settingsHeadChanged) {
        settingsHeadChanged = false;
        out << replaceFragment(
            "dialogSettingsHeader",
            tablePartContent("thead", "dialogSettingsHeader", renderSettingsHeadRow(settingsTable.sort)));
    }
    if (settingsBodyChanged) {
        settingsBodyChanged = false;
        // The whole body about to be written contains the queued rows, so sending them singly as
        // well would be double work.
        settingsTable.changedRows.clear();
        out << tablePartFragment("tbody", "dialogSettingsBody", settingsTable.rows, renderSettingsRow);
    }
    const bool needsReconcile = rules().discovery && (!currentHost->get().empty() || localOnly->get());
    if (devicesHeadChanged) {
        devicesHeadChanged = false;
        out << replaceFragment("dialogDevicesHeader",
                               tablePartContent("thead", "dialogDevicesHeader",
                                                renderDeviceHeadRow(deviceTable.sort, renderState())));
    }
    if (devicesBodyChanged) {
        devicesBodyChanged = false;
        // The queue must be emptied before reconcileSelection, which adds rows of its own; those
        // are sent again singly at the end.
        deviceTable.changedRows.clear();
        if (needsReconcile) {
            reconcileSelection();
        }
        // Taken after reconcileSelection, so that the rows are drawn by the rules as they stand
        // once the selection has moved.
        const DeviceRenderState state = renderState();
        out << tablePartFragment("tbody", "dialogDevicesBody", deviceTable.rows,
                                 [&state](const DeviceRow& row) { return renderDeviceRow(row, state); });
    }
    if (helpLinkChanged) {
        helpLinkChanged = false;
        chunk.stream << attributeFragment("seshDialogHelp", "data-qolink", helpLink);
    }
    if (frameFieldsChanged) {
        frameFieldsChanged = false;
        FrameFields fields{show->get(), title->get(), message->get(), startLocks};
        // The flag only says that something may have changed; the comparison with the values last
        // sent decides. When one field differs, all six are written.
        if (fields != sentFrameFields) {
            writeUpdateFragment(out, getId(), "int", std::to_string(fields.show));
            writeUpdateFragmentText(out, "seshDialogTitle", "string", fields.title);
            writeUpdateFragmentText(out, "seshDialogMessage", "string", fields.message);
            const auto lockText = [](bool locked) { return locked ? "1" : "0"; };
            writeUpdateFragment(out, "seshDialogStartDeviceAndUi", "readonly",
                                lockText(fields.locks.deviceAndUi));
            writeUpdateFragment(out, "seshDialogStartUi", "readonly", lockText(fields.locks.ui));
            writeUpdateFragment(out, "seshDialogStartDefault", "readonly", lockText(fields.locks.defaultUi));
            sentFrameFields = std::move(fields);
        }
    }
    // Single rows follow the table bodies in the same stream, so they replace rows the page
    // already has. The queue holds copies: a row queued twice is written twice, its later state
    // last.
    for (const SettingsFileRow& row : settingsTable.changedRows) {
        out << replaceFragment(row.id, rowContent(renderSettingsRow(row)));
    }
    settingsTable.changedRows.clear();
    const DeviceRenderState state = renderState();
    for (const DeviceRow& row : deviceTable.changedRows) {
        out << replaceFragment(row.id, rowContent(renderDeviceRow(row, state)));
    }
    deviceTable.changedRows.clear();
}

void HTMLSessionDialog::markChanged() {
    settingsHeadChanged = true;
    settingsBodyChanged = true;
    devicesHeadChanged = true;
    devicesBodyChanged = true;
    helpLinkChanged = true;
    frameFieldsChanged = true;
    // Forgets what was sent, so the next render writes the frame fields even if their values are
    // the same as before.
    sentFrameFields.reset();
    HTMLObjectBase::markChanged();
}

// An unknown name is only logged, but missing data or a number that does not parse raises an
// exception to the caller.
void HTMLSessionDialog::action(CmdParser& command) {
    const std::string& name = command.action;
    if (name == "seshsort") {
        requireData(command, 1, "No data for sorting provided!");
        // Both items are read before the assignment, so a bad column number or a missing direction
        // leaves the old sort in place. The head is redrawn along with the body because it is
        // drawn from the sort.
        settingsTable.sort = {boost::lexical_cast<std::int64_t>(item(command, 0)), item(command, 1)};
        settingsTable.sortRows();
        settingsHeadChanged = true;
        settingsBodyChanged = true;
        markSelfChanged();
    } else if (name == "seshrowsel") {
        selectSettingsRow(requireData(command, 1, "No data for setting row selection provided!"));
    } else if (name == "seshcomment") {
        requireData(command, 1, "No data for setting comment provided!");
        setSettingsAttribute(item(command, 0), "comment", item(command, 1));
    } else if (name == "seshfavorite") {
        requireData(command, 1, "No data for setting favorite provided!");
        setSettingsAttribute(item(command, 0), "favorite", item(command, 1));
    } else if (name == "devicerowsel") {
        selectDeviceRow(requireData(command, 1, "No data for device row selection provided!"));
    } else if (name == "devicesort") {
        requireData(command, 1, "No data for device sort provided!");
        deviceTable.sort = {boost::lexical_cast<std::int64_t>(item(command, 0)), item(command, 1)};
        deviceTable.sortRows(rules());
        devicesHeadChanged = true;
        devicesBodyChanged = true;
        markSelfChanged();
    } else if (name == "deviceconnect") {
        requireData(command, 1, "No data for device connect provided!");
        // Only the exact text "true" connects; any other text, "1" or "True" included,
        // disconnects.
        connectDevice(item(command, 0), item(command, 1) == "true");
    } else if (name == "deviceinterfacesel") {
        // Both items are required at once here. The number may be negative or too large:
        // handleDeviceRowChange checks its range.
        requireData(command, 2, "No data for device interface change provided!");
        handleDeviceRowChange(item(command, 0), "interface",
                              boost::lexical_cast<std::int64_t>(item(command, 1)));
    } else if (name == "devicedataserversel") {
        requireData(command, 2, "Not enough data for device server change provided!");
        handleDeviceRowChange(item(command, 0), "dataserver",
                              boost::lexical_cast<std::int64_t>(item(command, 1)));
    } else {
        QO_LOG(logging::debug) << "Unknown action: " << name;
    }
}

}  // namespace kelvor
