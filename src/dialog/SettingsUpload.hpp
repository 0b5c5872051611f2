#pragma once

#include "base/HTTPUpload.hpp"

#include <optional>
#include <ostream>
#include <string>

namespace kelvor {

class HTMLPathSubscription;

// Where an uploaded settings file went: stored under `name`, refused (a name or body that is no settings
// file), or failed (nothing could be written into the folder).
struct StoredSettings {
    UploadOutcome outcome = UploadOutcome::refused;
    std::string name;
};

// Stores an uploaded settings file in the folder under its own name, or under the name with "_" and the
// first free number. The name must be one plain component ending ".xml" and the body a settings XML file;
// the file is created exclusively, so a name taken meanwhile moves on to the next number. Writes the steps
// into the answer, and why not after logging it.
StoredSettings storeUploadedSettings(const std::string& folder, const HTTPUpload& upload,
                                     std::ostream& answer);

// What an upload to the settings target ("swupdate_settings") came to: the message dialog's title, the
// outcome for the request, and whether the file was of a kind the target knows.
struct SettingsUploadResult {
    std::string title = "Invalid Upload";
    UploadOutcome outcome = UploadOutcome::refused;
    bool recognised = false;
};

// Refuses a software update (after asking it to install itself) and stores a settings file with
// storeUploadedSettings; leaves any other file alone. Writes the steps into the answer.
SettingsUploadResult takeSettingsUpload(const std::string& folder, const HTTPUpload& upload,
                                        std::ostream& answer);

// Shows the whole report of the upload (its head, as the page root wrote it, and the answer) in the
// session's message dialog below what it already shows, without its cancel button. Nothing when the page
// has no message dialog.
void showUploadReport(HTMLPathSubscription& paths, const std::string& title, const HTTPUpload& upload,
                      const std::string& answer);

}  // namespace kelvor
