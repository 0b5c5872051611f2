#include "base/Exception.hpp"
#include "base/HTTPUpload.hpp"
#include "base/Logging.hpp"
#include "dialog/HTMLSessionDialog.hpp"
#include "dialog/SettingsUpload.hpp"
#include "model/HTMLPathSubscription.hpp"
#include "model/SessionContext.hpp"

#include <sstream>

namespace kelvor {

void HTMLSessionDialog::updateSettingsList(const std::string& /*path*/) {
    auto fresh = scanSettingsFolder(settingsFolder());
    if (!fresh) {
        return;
    }
    std::string previousSelection;
    if (!settingsTable.merge(std::move(*fresh), previousSelection)) {
        return;
    }
    settingsHeadChanged = true;
    settingsBodyChanged = true;
    updateStartButtons();
    if (previousSelection.empty() && !settingsTable.rows.empty()) {
        previousSelection = settingsTable.rows.front().id;
    }
    selectSettingsRow(previousSelection);
}

void HTMLSessionDialog::selectSettingsRow(const std::string& rowId) {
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
    settingsTable.changedRows.push_back(*row);
    if (!writeSettingsAttribute(settingsFolder(), row->stem, key, value)) {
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
    UploadOutcome outcome = UploadOutcome::refused;
    std::string resultTitle = "Invalid Upload";
    std::ostringstream answer;
    if (targetAction == "swupdate_settings") {
        if (file.isSoftwareUpdate()) {
            resultTitle = "Velmar Software Update Failed";
            std::stringstream report;
            try {
                file.installVelmarUpdate(report);
            } catch (const QOException& refusal) {
                const std::string text = "Velmar Software Update failed: " + refusal.getMessage();
                answer << report.str() << text << "\n";
                QO_LOG(logging::error) << text;
            }
        } else if (file.isSettingsFile()) {
            resultTitle = "Velmar Settings File Upload";
            if (storeUploadedSettings(settingsFolder(), file, answer)) {
                outcome = UploadOutcome::stored;
            } else {
                resultTitle = "Velmar Settings File Upload Failed";
            }
        }
    }
    reply << answer.str();
    showUploadResult(resultTitle, answer.str());
    return outcome;
}

// The message dialog's paths belong to the page root; without them the answer goes only to the reply.
void HTMLSessionDialog::showUploadResult(const std::string& resultTitle, const std::string& answer) {
    HTMLPathSubscription& table = pathSubscription();
    if (!table.hasCallbacks("/local/msgdialog/text")) {
        return;
    }
    std::string text = table.getString("/local/msgdialog/text");
    if (!text.empty()) {
        text += "\n";
    }
    table.setHiddenUI("/local/msgdialog/cancel", true);
    if (table.hasCallbacks("/local/msgdialog/title")) {
        table.set("/local/msgdialog/title", resultTitle);
    }
    table.set("/local/msgdialog/text", text + answer);
}

}  // namespace kelvor
