// The callbacks of the page root's session-local parameters that are not about connecting or settings
// files: logs, message dialog, replay, request buffer, display and export preferences, recording.
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include <algorithm>
#include <fstream>

#include "base/Exception.hpp"
#include "base/Folders.hpp"
#include "base/Logging.hpp"
#include "base/ProductInfo.hpp"
#include "base/WebServerProperties.hpp"
#include "daq/DAQConnection.hpp"
#include "model/HTMLPathSubscription.hpp"
#include "model/SessionContext.hpp"
#include "session/ModuleAccessorBase.hpp"
#include "session/ModuleContainer.hpp"
#include "session/RootLocalParameters.hpp"
#include "session/SessionFolders.hpp"
#include "session/SessionLimits.hpp"
#include "session/UpdateReminder.hpp"

namespace kelvor {

namespace {

// The selection comes from a local parameter and may hold any integer, so values without a case
// fall back to a comma: 1 gives a semicolon, 2 a tab, 0 or 7 a comma.
std::string csvDelimiterOf(int64_t selection) {
    switch (selection) {
        case 1:
            return ";";
        case 2:
            return "\t";
        default:
            return ",";
    }
}

// Selections without a case, among them the initial 1, take the default branch instead of failing;
// 3, for example, gives "de-CH".
std::string localeOf(int64_t selection) {
    switch (selection) {
        case 2:
            return "en-US";
        case 3:
            return "de-CH";
        case 4:
            return "fr-CH";
        default:
            return "";
    }
}

}  // namespace

// Writes nothing to disk itself: it raises a flag whose callback is onChangePreferences. The flag
// must already be registered, otherwise set() throws.
void RootLocalParameters::savePreferencesLater() {
    set("/local/preferences", true);
}

// Moves the session's logs to files named after the new id. With an empty id or without server
// settings, the logs that are open stay as they are.
void RootLocalParameters::onChangeSessionId(const std::string& path) {
    const std::string id = getString(path);
    if (id.empty() || context_.serverSettings == nullptr) {
        return;
    }
    const std::string folder = logFolderPath(*context_.serverSettings);
    try {
        // The id is the server's, yet it names files: keep them inside the log folder.
        uiCommandLog_.close();
        // A standard file stream refuses to open a second file while one is open, hence the close
        // before it. Truncating discards what an earlier session with the same id left in the
        // file.
        uiCommandLog_.open(fileInsideFolder(folder, "UIcommands_log_" + id + ".txt"), std::ios::trunc);
        if (context_.connection != nullptr) {
            context_.connection->logOn(context_.serverSettings->apiLogMask,
                                       fileInsideFolder(folder, "APIcommands_log_" + id + ".txt"));
        }
        performanceLog_.close();
        performanceLog_.open(fileInsideFolder(folder, "Performance_log_" + id + ".txt"), std::ios::trunc);
    } catch (const QOException& error) {
        // An exception skips the remaining steps. If building the first file name throws, the UI
        // command log is already closed, while the API log and the performance log keep their
        // previous state.
        QO_LOG(logging::error) << getExceptionMessage(error);
    }
}

void RootLocalParameters::onChangeAbout(const std::string& path) {
    if (!getBool(path)) {
        return;
    }
    // The std::string around the first literal is needed because two literals cannot be joined
    // with +. A product version "1.2" with revision 34 would read "Version 1.2.34".
    showMessage("About Velmar&#174;", std::string("Velmar&#174; Release ") + "Version " + PRODUCT_VERSION +
                                          "." + std::to_string(PRODUCT_REVISION) + "\n\n" +
                                          "Norvale instruments and software.\n" +
                                          "https://www.norvale.example");
}

// Replays the commands recorded by session 0, synchronously and in file order. Values other than 1
// do nothing.
void RootLocalParameters::onChangeBatch(const std::string& path) {
    if (getInt(path) != 1 || context_.serverSettings == nullptr) {
        return;
    }
    const std::string id = getString("/local/sessionid");
    // Session 0 writes its UI commands to the very file that is read below, so replaying it there
    // would mean reading a log while it is being written.
    if (id == "0") {
        QO_LOG(logging::error) << "Cannot load own batch file '" << id << "'.";
        return;
    }
    QO_LOG(logging::status) << "Will load batch file.";
    std::ifstream batch(joinPath(logFolderPath(*context_.serverSettings), "UIcommands_log_0.txt"));
    std::string line;
    // If the file cannot be opened, the first read fails and the loop ends without running
    // anything.
    while (std::getline(batch, line)) {
        QO_LOG(logging::status) << line;
        std::vector<std::string> fields;
        // The command is the second tab-separated field: "a, tab, b, tab, c" runs b. Neighbouring
        // tabs are not merged, so an empty column keeps its position.
        boost::split(fields, line, boost::is_any_of("\t"));
        // Lines without a tab give one field and are skipped. Without a runCommand hook the lines
        // are still logged, but none is executed.
        if (fields.size() < 2 || !hooks_.runCommand) {
            continue;
        }
        // Catching inside the loop lets the replay go on with the next line after a command fails
        // with a QOException.
        try {
            hooks_.runCommand(fields[1]);
        } catch (const QOException& error) {
            QO_LOG(logging::error) << getExceptionMessage(error);
        }
    }
}

void RootLocalParameters::onChangeMsgDialogConfirm(const std::string& path) {
    if (!getBool(path)) {
        return;
    }
    // The title is the sole mark of which message is being confirmed, so it must match the title
    // used in onChangeUpdateReminder exactly. It has to be read before showMessage clears it
    // below.
    if (getString("/local/msgdialog/title") == "Software Update Reminder") {
        reminder_.lastDate = today_();
        reminder_.lastVersion = currentVersionText();
    }
    showMessage("", "");
    savePreferencesLater();
}

// Unlike confirming, this leaves the reminder's date and version alone, so the next reminder check
// starts from the same values.
void RootLocalParameters::onChangeMsgDialogCancel(const std::string& path) {
    if (getBool(path)) {
        showMessage("", "");
    }
}

void RootLocalParameters::onChangeLogEntryTransfer(const std::string& path) {
    if (const std::string& text = getString(path); !text.empty()) {
        QO_LOG(logging::warning) << "Log entry from JS: " << text;
    }
}

// Limits the requested length before it reaches the save settings, so they receive a value within
// the session limits whatever was asked for.
void RootLocalParameters::onChangeRequestBufferSize(const std::string& path) {
    const int64_t requested = getInt(path);
    // The browser chooses it, and the session holds that many seconds of data in memory.
    const int64_t seconds =
        std::clamp(requested, session_limits::kMinBufferSeconds, session_limits::kMaxBufferSeconds);
    QO_LOG(logging::debug) << "onChangeRequestBufferSize set to " << seconds;
    // Writes the limited value back so that the parameter shows what is in force. Should that
    // write bring the callback round again, the value is already in range and nothing more is
    // written.
    if (seconds != requested) {
        setIfChanged(path, seconds);
    }
    if (context_.saveSettings != nullptr) {
        context_.saveSettings->setBufferSeconds(seconds);
    }
}

// Translates the choice into text and stores it in a second parameter; that one's callback,
// onChangeCsvDelimiter, passes it on. Selecting 2 thus stores a tab there.
void RootLocalParameters::onChangeCsvDelimiterSel(const std::string& path) {
    setIfChanged("/local/csvdelimiter", csvDelimiterOf(getInt(path)));
    savePreferencesLater();
}

// Does not request a preference save, since onChangeCsvDelimiterSel does that for the selection.
void RootLocalParameters::onChangeCsvDelimiter(const std::string& path) {
    const std::string& delimiter = getString(path);
    if (context_.saveSettings != nullptr) {
        context_.saveSettings->csvDelimiter = delimiter;
    }
    if (context_.modules != nullptr) {
        context_.modules->setCsvDelimiter(delimiter);
    }
}

// Works in two stages like the CSV delimiter: the number becomes a locale name here, and
// onChangeLocale distributes it.
void RootLocalParameters::onChangeLocaleSel(const std::string& path) {
    setIfChanged("/local/locale", localeOf(getInt(path)));
    savePreferencesLater();
}

void RootLocalParameters::onChangeLocale(const std::string& path) {
    const std::string& locale = getString(path);
    if (context_.saveSettings != nullptr) {
        context_.saveSettings->locale = locale;
    }
    if (context_.modules != nullptr) {
        context_.modules->setLocale(locale);
    }
}

// The same number goes to the connection as unsigned and to the modules as signed, so both log in
// one style.
void RootLocalParameters::onChangeLogFormat(const std::string& path) {
    const auto style = static_cast<int32_t>(getInt(path));
    if (context_.connection != nullptr) {
        context_.connection->setCommandLogStyle(static_cast<uint32_t>(style));
    }
    if (context_.modules != nullptr) {
        context_.modules->setLogStyle(style);
    }
    savePreferencesLater();
}

void RootLocalParameters::onChangeFileFormat(const std::string& path) {
    const auto format = static_cast<int32_t>(getInt(path));
    if (context_.saveSettings != nullptr) {
        context_.saveSettings->fileFormat = format;
    }
    if (context_.modules != nullptr) {
        context_.modules->setFileFormat(format);
    }
}

// Accepts a new recording folder or puts the previous one back. Without server settings there is
// nothing to check against, and the folder is taken as given.
void RootLocalParameters::onChangeStreamingDrive(const std::string& path) {
    const std::string& folder = getString(path);
    if (context_.serverSettings != nullptr && !isRecordingFolderAllowed(*context_.serverSettings, folder)) {
        // The text is a reference to the parameter's own value, so it is logged before that value
        // is overwritten below.
        QO_LOG(logging::warning) << "Refused recording folder " << folder
                                 << ": it lies outside the data folder and the media root.";
        showMessage("Error", "Recordings can only be saved inside the data folder or on a removable drive.");
        // Falls back to the last accepted folder, or to the data folder when there are no save
        // settings. Server settings cannot be null in this branch, because the condition above
        // tested them.
        setIfChanged(path, context_.saveSettings != nullptr ? context_.saveSettings->streamingDrive
                                                            : context_.serverSettings->dataPath);
        return;
    }
    if (context_.saveSettings != nullptr) {
        context_.saveSettings->streamingDrive = folder;
    }
}

// While recording is on, the file format and the drive selection are read-only in the page, so
// they are not changed there halfway through a recording.
void RootLocalParameters::onChangeStreaming(const std::string& path) {
    const bool on = getBool(path);
    pathSubscription().setReadOnlyUI("/local/fileformat", on);
    pathSubscription().setReadOnlyUI("/local/streamingdrivesel", on);
    // The counters are cleared just when recording goes from off to on. For the sequence on, on,
    // off, on this happens at the first and the last step.
    if (!lastStreaming_ && on && saveEngineAccessor_) {
        saveEngineAccessor_->set(moduleParameter("saveEngine", "savedbytes"), int64_t{0});
        saveEngineAccessor_->set(moduleParameter("saveEngine", "queuedchunks"), int64_t{0});
    }
    // Runs on switching off as well as on, and after the reset, so that the reset values are set
    // before the module executes.
    if (saveEngineAccessor_) {
        saveEngineAccessor_->execute();
    }
    // Must stay last: updating it earlier would hide the change from off to on that is tested
    // above.
    lastStreaming_ = on;
}

void RootLocalParameters::onChangeStreamingNodes(const std::string& path) {
    std::vector<std::string> nodes;
    // Neighbouring commas count as one, so "a,,b" gives a and b. An empty text still gives one
    // empty entry, which is removed next.
    boost::split(nodes, getString(path), boost::is_any_of(","), boost::token_compress_on);
    if (nodes.size() == 1 && nodes.front().empty()) {
        nodes.clear();
    }
    // The old subscription is ended while its paths are still listed; only then is the list
    // replaced and subscribed again.
    unsubscribe();
    paths.clear();
    addPaths(nodes);
    subscribe();
}

void RootLocalParameters::onChangeTheme(const std::string& path) {
    if (context_.displaySettings != nullptr) {
        context_.displaySettings->theme = static_cast<int32_t>(getInt(path));
    }
    if (hooks_.refreshPlots) {
        hooks_.refreshPlots();
    }
    savePreferencesLater();
}

// Leaves the plots on screen alone, unlike onChangeTheme.
void RootLocalParameters::onChangePrintTheme(const std::string& path) {
    if (context_.displaySettings != nullptr) {
        context_.displaySettings->printTheme = static_cast<int32_t>(getInt(path));
    }
    savePreferencesLater();
}

void RootLocalParameters::onChangeGridType(const std::string& path) {
    if (context_.displaySettings != nullptr) {
        context_.displaySettings->setGridType(getInt(path));
    }
    if (hooks_.markPageChanged) {
        hooks_.markPageChanged();
    }
    savePreferencesLater();
}

// An unchanged value returns early, which spares both a redraw and a preference save.
void RootLocalParameters::onChangeShowPlotShortcuts(const std::string& path) {
    const bool shown = getBool(path);
    if (context_.displaySettings == nullptr || context_.displaySettings->plotShortcuts == shown) {
        return;
    }
    context_.displaySettings->plotShortcuts = shown;
    if (hooks_.refreshPlots) {
        hooks_.refreshPlots();
    }
    savePreferencesLater();
}

// Shared by parameters that need no action here beyond being saved, such as autostart and the
// resampling method.
void RootLocalParameters::onChangePreferenceValue(const std::string& /*path*/) {
    savePreferencesLater();
}

// The width-dependent column toggles come with the page layout; the choice itself is a preference.
void RootLocalParameters::onChangeDynamicLayout(const std::string& /*path*/) {
    savePreferencesLater();
}

// Checks whether a reminder is due when the option is on; switching it off merely requests the
// save.
void RootLocalParameters::onChangeUpdateReminder(const std::string& path) {
    if (getBool(path)) {
        const boost::gregorian::date today = today_();
        switch (reminderAction(reminder_.lastDate, reminder_.lastVersion, today)) {
            case ReminderAction::renew:
                reminder_.lastDate = today;
                reminder_.lastVersion = currentVersionText();
                break;
            case ReminderAction::show:
                // Showing the message leaves the stored date and version untouched. They move on
                // in onChangeMsgDialogConfirm, which recognises the message by this title.
                showMessage("Software Update Reminder",
                            reminderMessage(reminder_.lastDate, reminder_.lastVersion));
                break;
            case ReminderAction::none:
                break;
        }
    }
    savePreferencesLater();
}

// Three checkboxes share this callback, so it reads all of them instead of the path it was called
// for.
void RootLocalParameters::onChangeSettingsSelection(const std::string& /*path*/) {
    const bool device = getBool("/local/settingsdevice");
    const bool ui = getBool("/local/settingsui");
    const bool preferences = getBool("/local/settingspreferences");
    // Preferences alone can be loaded but not saved here: with just that box ticked, save becomes
    // read-only and load stays usable.
    pathSubscription().setReadOnlyUI("/local/settingssave", !device && !ui);
    pathSubscription().setReadOnlyUI("/local/settingsload", !device && !ui && !preferences);
}

}  // namespace kelvor
