/*
 * Keeps the dialog's settings table in step with the settings folder and writes the user's
 * comments, favorite marks and uploads back to it. updateSettingsList scans and merges, then
 * restores the selection; setSettingsAttribute changes the row in memory first and the file after
 * it.
 */
#include "base/HTTPUpload.hpp"
#include "base/Logging.hpp"
#include "dialog/HTMLSessionDialog.hpp"
#include "dialog/SettingsUpload.hpp"
#include "model/HTMLPathSubscription.hpp"
#include "model/SessionContext.hpp"

#include <sstream>

namespace kelvor {

void HTMLSessionDialog::updateSettingsList(const std::string& /*path*/) {
    auto fresh = settingsIndex->scan();
    // No result keeps the table as it is, unlike an empty list, which is merged and empties it.
    if (!fresh) {
        return;
    }
    std::string refusals;
    for (const std::string& refusal : settingsIndex->refusals()) {
        refusals += "[Warning] " + refusal + " It is not listed.\n";
    }
    // Refusals are handled before the merge because they can change while the listed rows stay the
    // same, and the merge then returns early.
    if (refusals != settingsRefusals) {
        settingsRefusals = std::move(refusals);
        updateMessages();
    }
    std::string previousSelection;
    if (!settingsTable.merge(std::move(*fresh), previousSelection)) {
        return;
    }
    settingsHeadChanged = true;
    settingsBodyChanged = true;
    updateStartButtons();
    // The selected row is gone or its content changed, so the first row in sort order takes its
    // place.
    if (previousSelection.empty() && !settingsTable.rows.empty()) {
        previousSelection = settingsTable.rows.front().id;
    }
    selectSettingsRow(previousSelection);
}

void HTMLSessionDialog::selectSettingsRow(const std::string& rowId) {
    // An id that no row has leaves the selected setting at its last value.
    if (const SettingsFileRow* chosen = settingsTable.selectRow(rowId)) {
        selectedSetting->setIfChanged(chosen->stem);
    }
    markSelfChanged();
}

void HTMLSessionDialog::setSettingsAttribute(const std::string& rowId, const std::string& key,
                                             const std::string& value) {
    SettingsFileRow* row = settingsTable.find(rowId);
    if (row == nullptr) {
        QO_LOG(logging::warning) << "User settings paths \"" << settingsFolder() << "/.xml\" not found.";
        return;
    }
    if (key == "comment") {
        row->comment = value;
    } else {
        row->favorite = value == "true";
    }
    // A copy is queued before the sort below, which moves the rows, so that row may then point to
    // another one.
    settingsTable.changedRows.push_back(*row);
    if (const std::string failure = writeSettingsAttribute(settingsFolder(), row->stem, key, value);
        !failure.empty()) {
        pathSubscription().showUserMessage("The " + key + " was not saved: " + failure);
        return;
    }
    if ((key == "comment" && settingsTable.sort.column == 3) ||
        (key == "favorite" && settingsTable.sort.column == 0)) {
        settingsTable.sortRows();
        settingsHeadChanged = true;
        settingsBodyChanged = true;
    }
    markSelfChanged();
}

UploadOutcome HTMLSessionDialog::upload(const HTTPUpload& file, const std::string& targetAction,
                                        std::ostream& reply) {
    SettingsUploadResult result;
    std::ostringstream answer;
    if (targetAction == "swupdate_settings") {
        result = takeSettingsUpload(settingsFolder(), file, answer);
    }
    // The answer is gathered first because it is needed twice, for the reply and for the report.
    // Another target action gives an empty answer and the default outcome.
    reply << answer.str();
    showUploadReport(pathSubscription(), result.title, file, answer.str());
    return result.outcome;
}

}  // namespace kelvor
