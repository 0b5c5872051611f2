// Settings files (device and UI part, run together with the deviceSettings module), the preferences file,
// the parameter part of the page layout and the automatic save of a session that ends.
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/replace.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "base/Exception.hpp"
#include "base/FileName.hpp"
#include "base/Folders.hpp"
#include "base/Logging.hpp"
#include "base/WebServerProperties.hpp"
#include "client/QOAPIException.hpp"
#include "daq/DAQConnection.hpp"
#include "model/Device.hpp"
#include "model/ReplaceParams.hpp"
#include "module/DAQBase.hpp"
#include "module/Settings.hpp"
#include "node/Data.hpp"
#include "session/ColumnParameters.hpp"
#include "session/ModuleAccessorBase.hpp"
#include "session/PreferenceParameters.hpp"
#include "session/RootModules.hpp"
#include "session/SettingsFileParameters.hpp"
#include "session/SettingsNames.hpp"

namespace kelvor {

using boost::property_tree::ptree;

namespace {

// Kept without ".xml", like the names the user types, because completeSettingsLoad compares it
// with such a name; kPreferencesFile is a complete file name.
constexpr const char* kDefaultUI = "default_ui";
constexpr const char* kLastSessionPrefix = "last_session_";
constexpr const char* kPreferencesFile = "preferences.xml";
// Stands for the device serial in saved node lists: saveLayout puts it in and loadLayout replaces
// it with the serial of the device then connected.
constexpr const char* kDevicePlaceholder = "${dev}";

// The controls that are locked while a load or save is under way.
const char* const kSettingsControls[] = {"/local/settingsload", "/local/settingssave",
                                         "/local/settingsdevice", "/local/settingsui",
                                         "/local/settingspreferences"};

// Layout keys and the integer parameters they hold.
const std::pair<const char*, const char*> kLayoutIntegers[] = {
    {"sigincol", "/local/sigincol"},
    {"sigoutcol", "/local/sigoutcol"},
    {"outampcol", "/local/outampcol"},
    {"trigcol", "/local/trigcol"},
    {"phasecol", "/local/phasecol"},
    {"devmonitorcol", "/local/devmoncol"},
    {"devstatcol", "/local/devstatcol"},
    {"auxoutprogcol", "/local/auxoutprogcol"},
    {"cfgsessioncol", "/local/cfgsessioncol"},
    {"modgencol", "/local/modgencol"},
    {"tcbw", "/local/tcbw"},
    {"streamingfileformat", "/local/fileformat"},
};

// Index 0 gives the layout key "outamp0Select". Changing the pattern would make existing layouts
// lose these selections, since an unknown key just keeps the current value.
std::string outputSelectionKey(std::size_t index) {
    return replaceParams(ReplaceParamMap("sigoutindex", std::to_string(index)), "outamp$sigoutindex$Select");
}

// loadLayout sets the selections through the table by this path, so it must match the path under
// which each one was entered.
std::string outputSelectionPath(std::size_t index) {
    return "/local/outampsel/" + std::to_string(index);
}

// Turns the exception for a missing serial into an empty text, so that a layout can be saved and
// loaded without a device.
std::string deviceSerialOrEmpty(const Device& device) {
    try {
        return device.getSerial();
    } catch (const QOAPIException&) {
        return {};
    }
}

// get_optional gives nothing for a missing key and also for a text that does not convert, so in
// both cases the current value stays.
template <class Value>
Value layoutValueOr(const ptree& tree, const std::string& key, const Value& current) {
    return tree.get_optional<Value>(key).value_or(current);
}

}  // namespace

SettingsFileParameters::SettingsFileParameters(const PageServices& pageServices, RootParameterTable& table,
                                               Services services)
    : RootParameterGroup(pageServices, table), services_(std::move(services)) {}

// The three switches share one callback, because which buttons are usable depends on all of them
// together.
void SettingsFileParameters::registerFileChoices() {
    add<LocalParameterString>("/local/settingsfile", "settings",
                              &SettingsFileParameters::onChangeSettingsFile);
    add<LocalParameterBool>("/local/settingsdevice", true,
                            &SettingsFileParameters::onChangeSettingsSelection);
    add<LocalParameterBool>("/local/settingsui", true, &SettingsFileParameters::onChangeSettingsSelection);
    add<LocalParameterBool>("/local/settingspreferences", false,
                            &SettingsFileParameters::onChangeSettingsSelection);
}

// The two bool parameters act as triggers: true starts the action, and the code sets them back to
// false. The texts beside them show its progress. The last parameter names the file this session
// goes back to; while it is empty, autoSaveSettings writes nothing.
void SettingsFileParameters::registerSaveAndLoad() {
    add<LocalParameterBool>("/local/settingssave", false,
                            &SettingsFileParameters::onChangeSettingsSaveNotify);
    add<LocalParameterString>("/local/settingssavetext", "Save");
    add<LocalParameterBool>("/local/settingsload", false,
                            &SettingsFileParameters::onChangeSettingsLoadNotify);
    add<LocalParameterString>("/local/settingsloadtext", "Load");
    add<LocalParameterString>("/local/loadedsettingsfname", "");
}

void SettingsFileParameters::registerPreferencesSwitch() {
    add<LocalParameterBool>("/local/preferences", false, &SettingsFileParameters::onChangePreferences);
    // onChangePreferences does not set the switch back, so a repeated true must still notify, or a
    // second save request would be lost.
    pathSubscription().setAlwaysNotify("/local/preferences", true);
}

void SettingsFileParameters::onChangeSettingsSelection(const std::string& /*path*/) {
    const bool device = values.getBool("/local/settingsdevice");
    const bool ui = values.getBool("/local/settingsui");
    const bool preferences = values.getBool("/local/settingspreferences");
    // A save needs the device or the UI part, while preferences alone are enough for a load. With
    // only preferences selected, save is locked and load stays usable.
    values.setReadOnlyUI("/local/settingssave", !device && !ui);
    values.setReadOnlyUI("/local/settingsload", !device && !ui && !preferences);
}

void SettingsFileParameters::startSessionLoad(const std::string& name, bool loadDevice) {
    // Until completeSettingsLoad clears it, this flag makes the load a session start: it uses the
    // pending name, takes the layout whatever the switches say, and falls back to the default UI.
    started_ = true;
    // A session start always loads the layout of its settings file.
    startSettingsLoad(name, loadDevice, true, false);
}

std::string SettingsFileParameters::settingFilePath(const std::string& name) const {
    // The unsigned parameter matters: where char is signed, the bytes of a UTF-8 letter such as
    // 0xC3 would be negative, count as below 0x20 and be refused.
    if (std::any_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; })) {
        BOOST_THROW_EXCEPTION(QOException("Settings file name '" + name + "' holds a control character."));
    }
    // The ending is added here, so callers pass the bare name: "settings" becomes "settings.xml".
    return services_.settings.getSettingFilePath(name + ".xml");
}

// A name that is not one file name is refused with its reason, never rewritten into another file's name;
// it stays in the field as typed, and a save or load with it is refused again.
void SettingsFileParameters::onChangeSettingsFile(const std::string& path) {
    // An empty field is passed over without a message; a save with an empty name reports it
    // itself. The result is not needed, as acceptsSettingsName shows the refusal.
    if (const std::string& name = values.getString(path); !name.empty()) {
        acceptsSettingsName(name);
    }
}

bool SettingsFileParameters::acceptsSettingsName(const std::string& name) {
    // The refusal is worded to follow the quoted name in the message; an empty text means the name
    // is accepted.
    const std::string refusal = fileNameRefusal(name, ".xml");
    if (refusal.empty()) {
        return true;
    }
    QO_LOG(logging::warning) << "Refused the settings file name '" << name << "': " << refusal;
    values.showMessage("Error", "The settings file name \"" + name + "\" " + refusal);
    return false;
}

// Called with true before the module is started and with false once its end is seen, so that the
// page offers no second load or save in between.
void SettingsFileParameters::setSettingsControlsReadOnly(bool readOnly) {
    for (const char* control : kSettingsControls) {
        values.setReadOnlyUI(control, readOnly);
    }
}

// Remembers the command, because the module reports only that it has finished, and
// onDeviceSettingsFinished must know whether a load or a save is to be completed.
void SettingsFileParameters::runDeviceSettings(const std::string& command, const std::string& name) {
    settingsCommand_ = command;
    if (!services_.rootModules.deviceSettings()) {
        return;
    }
    services_.rootModules.deviceSettings()->set(services_.rootModules.parameter("deviceSettings", "command"),
                                                command);
    services_.rootModules.deviceSettings()->set(services_.rootModules.parameter("deviceSettings", "filename"),
                                                name);
    // Command and file name must be in place before execute. The flag lets checkModulesFinished
    // wait for the end of this run.
    settingsRunning_ = true;
    services_.rootModules.deviceSettings()->execute();
}

void SettingsFileParameters::startSettingsLoad(const std::string& name, bool device, bool ui,
                                               bool preferences) {
    // Leaves before the controls are locked, since no module run would follow to unlock them.
    if (!device && !ui && !preferences) {
        return;
    }
    if (ui || preferences) {
        // completeSettingsLoad takes this name for a session start, which always loads the UI part
        // and therefore always passes here.
        pendingSettingsName_ = name;
    }
    values.set("/local/settingsloadtext", std::string("Loading"));
    // Going back to false makes the next press a change again. The callback this causes returns at
    // its first test.
    values.set("/local/settingsload", false);
    setSettingsControlsReadOnly(true);
    // A load without the device part also runs the module, so that both kinds end the same way,
    // through checkModulesFinished.
    runDeviceSettings(device ? "load" : "load_none", name);
}

void SettingsFileParameters::onChangeSettingsLoadNotify(const std::string& path) {
    if (!values.getBool(path)) {
        return;
    }
    const std::string name = values.getString("/local/settingsfile");
    // The name is checked again because a refused one stays in the field. The trigger is set back
    // so that the user can press it again after correcting the name.
    if (!acceptsSettingsName(name)) {
        values.set(path, false);
        return;
    }
    const bool device = values.getBool("/local/settingsdevice");
    const bool ui = values.getBool("/local/settingsui");
    const bool preferences = values.getBool("/local/settingspreferences");
    QO_LOG(logging::debug) << "onChangeSettingsLoadNotify(" << path << ") -> 1, File: " << name
                           << ", Dev: " << device << ", UI: " << ui << ", Preferences: " << preferences;
    startSettingsLoad(name, device, ui, preferences);
}

void SettingsFileParameters::onChangeSettingsSaveNotify(const std::string& path) {
    if (!values.getBool(path)) {
        return;
    }
    const std::string name = values.getString("/local/settingsfile");
    if (name.empty()) {
        values.showMessage("Error", "Settings file name cannot be empty. Please enter a valid file name.");
        return;
    }
    if (!acceptsSettingsName(name)) {
        values.set(path, false);
        return;
    }
    const bool device = values.getBool("/local/settingsdevice");
    const bool ui = values.getBool("/local/settingsui");
    QO_LOG(logging::debug) << "onChangeSettingsSaveNotify(" << path << ") -> 1, File: " << name
                           << ", Dev: " << device << ", UI: " << ui;
    if (!device && !ui) {
        return;
    }
    values.set("/local/settingssavetext", std::string("Saving"));
    values.set("/local/settingssave", false);
    setSettingsControlsReadOnly(true);
    // Nothing is written to the file yet: completeSettingsSave does that once the module has
    // finished. Of the two commands, only "read" makes it add a device section.
    runDeviceSettings(device ? "read" : "read_none", name);
}

void SettingsFileParameters::checkModulesFinished() {
    // The running flag is tested first, so that a module that is idle because no command was given
    // is not taken for one that has just ended.
    if (!settingsRunning_ || !services_.rootModules.deviceSettings() ||
        !services_.rootModules.deviceSettings()->getModule()->finished()) {
        return;
    }
    // Cleared before the completion, so that each command is completed once, even if the
    // completion throws.
    settingsRunning_ = false;
    onDeviceSettingsFinished();
}

void SettingsFileParameters::onDeviceSettingsFinished() {
    // Comes first, so that the controls are usable again whatever happens in the completion. Any
    // command other than the two read commands counts as a load.
    setSettingsControlsReadOnly(false);
    if (settingsCommand_ == "read" || settingsCommand_ == "read_none") {
        completeSettingsSave();
    } else {
        completeSettingsLoad();
    }
}

// Builds the content of a settings file. A null deviceValues leaves the device section out, and
// withUI decides on the "uiSettings" section, so a file may hold either part alone.
ptree SettingsFileParameters::settingsTree(const DAQNodeTree* deviceValues, bool withUI) {
    ptree tree;
    ptree& settings = writeSettingsHead(tree, values.getInt("/local/webserver/revision"));
    if (deviceValues != nullptr) {
        ptree& device = settings.put_child("deviceSettings", ptree());
        services_.device.saveHeader(device);
        nodeTreeToPtree(device, *deviceValues, services_.device.getSerial());
    }
    if (withUI) {
        ptree& ui = settings.put_child("uiSettings", ptree());
        // Preferences and layout share the "uiSettings" node; loadUISettings looks for the
        // "preferences" child there.
        services_.preferences.writePreferences(ui);
        // The page's own function writes the layout where there is one; otherwise only the
        // parameter part is written.
        if (services_.page.save) {
            services_.page.save(ui);
        } else {
            saveLayout(ui);
        }
    }
    return tree;
}

void SettingsFileParameters::completeSettingsSave() {
    values.set("/local/settingssavetext", std::string("Save"));
    const std::string name = values.getString("/local/settingsfile");
    try {
        // The module's error is thrown so that it takes the same way as a failed write: the user
        // is told, no file is written from incomplete values, and the loaded name stays as it was.
        if (const std::string failure = deviceSettingsError(); !failure.empty()) {
            BOOST_THROW_EXCEPTION(QOException(failure));
        }
        // Stays empty for "read_none", which settingsTree receives as a null pointer. For "read",
        // emplace makes the tree that the module fills.
        std::optional<DAQNodeTree> deviceValues;
        if (const auto& deviceSettings = services_.rootModules.deviceSettings();
            deviceSettings && settingsCommand_ == "read") {
            deviceSettings->getModule()->read(deviceValues.emplace(), true);
        }
        ptreeToFile(settingsTree(deviceValues ? &*deviceValues : nullptr, values.getBool("/local/settingsui")),
                    settingFilePath(name));
    } catch (const QOException& error) {
        // The user asked for this file: say that it was not written, and do not offer it as loaded.
        QO_LOG(logging::error) << "Error saving settings file: " << getExceptionMessage(error);
        values.showMessage("Error",
                           "The settings file " + name + " could not be saved: " + error.getMessage());
        return;
    }
    // Reached only after the file has been written. From now on the automatic save derives its
    // name from this one.
    values.setIfChanged("/local/loadedsettingsfname", name);
}

// Gives an empty text when there is no module handle or no error entry. The request uses the full
// module path, while the answer is found under "/errortext" alone.
std::string SettingsFileParameters::deviceSettingsError() const {
    const auto& deviceSettings = services_.rootModules.deviceSettings();
    if (!deviceSettings) {
        return {};
    }
    DAQNodeTree status;
    deviceSettings->get(services_.rootModules.parameter("deviceSettings", "errortext"), status);
    const auto found = status.find("/errortext");
    return found == status.end() ? std::string()
                                 : static_cast<const qoData<std::string>&>(*found->second).getLastValue();
}

void SettingsFileParameters::autoSaveSettings() {
    std::string name = values.getString("/local/loadedsettingsfname");
    // Without a loaded or saved settings file there is no name to derive the automatic one from.
    if (name.empty()) {
        return;
    }
    // rfind from position 0 tests only the start of the name. "settings" becomes
    // "last_session_settings", and a session started from that file keeps the name instead of
    // adding the prefix again each time.
    if (name.rfind(kLastSessionPrefix, 0) != 0) {
        name = kLastSessionPrefix + name;
    }
    QO_LOG(logging::status) << "Auto Save Settings to File: " << name;
    // The instrument as it is now, read straight from it: the next session starts from what this one ended with.
    std::optional<DAQNodeTree> deviceValues;
    if (services_.connection && services_.device.featuresDetected()) {
        try {
            Settings::readDeviceSettings(*services_.connection, deviceValues.emplace(),
                                         services_.device.getSerial());
        } catch (const QOException& error) {
            QO_LOG(logging::warning) << "Auto save keeps only the UI settings, the device did not answer: "
                                     << getExceptionMessage(error);
            // Drops a tree that may be partly filled, so that the file has no device section
            // rather than an incomplete one.
            deviceValues.reset();
        }
    }
    // The UI part is written whatever the switches say. A failure to build or write the file goes
    // to the caller, unlike in completeSettingsSave.
    ptreeToFile(settingsTree(deviceValues ? &*deviceValues : nullptr, true), settingFilePath(name));
}

void SettingsFileParameters::completeSettingsLoad() {
    values.set("/local/settingsloadtext", std::string("Load"));
    const bool ui = values.getBool("/local/settingsui");
    const bool preferences = values.getBool("/local/settingspreferences");
    try {
        // A start uses the name it was given, which need not be the one in the dialog's field.
        const std::string name = started_ ? pendingSettingsName_ : values.getString("/local/settingsfile");
        const std::string file = settingFilePath(name);
        if (!started_) {
            // The user asked for this file: a load that fails says why (a start falls back to the defaults).
            std::string failure = deviceSettingsError();
            // The module's own error goes before the missing file, so that the user sees one
            // reason. The UI part is still tried afterwards.
            if (failure.empty() && !std::filesystem::exists(file)) {
                failure = "Settings file " + file + " does not exist.";
            }
            if (!failure.empty()) {
                values.showMessage("Error", failure);
            }
        }
        if (ui || preferences || started_) {
            std::string failure;
            // A start loads the layout and leaves the preferences out, whatever the switches show;
            // a load by the user follows the switches.
            const bool ok = loadUISettings(file, ui || started_, preferences && !started_, &failure);
            if (ok && (ui || started_)) {
                // A "last_session_" file stays: this session's auto save writes it again under the same name.
                values.setIfChanged("/local/loadedsettingsfname", name);
            } else if (!ok && started_) {
                loadDefaultUISettings();
            }
            // A missing file the user asked to load was told above; a start with the default UI names no
            // file of the user's.
            const bool userStart = started_ && name != kDefaultUI;
            // A start with a missing "settings" file gives the reason and "The default UI is
            // shown."; a start with "default_ui" gives no message. For a user's load, a file that
            // exists but has no UI section is reported here, while a missing one is not reported
            // twice.
            if (!ok && !failure.empty() && (userStart || (!started_ && std::filesystem::exists(file)))) {
                values.showMessage("Error", failure + (started_ ? " The default UI is shown." : ""));
            }
        }
    } catch (const QOException& error) {
        QO_LOG(logging::error) << "Error loading settings file: " << getExceptionMessage(error);
        // Also reached when the name itself is refused by settingFilePath, so that a start still
        // gets a layout.
        if (started_) {
            loadDefaultUISettings();
        }
    }
    // Cleared last, because the steps above depend on it, and after a failure too, so that the
    // user's next load is not treated as a start.
    started_ = false;
}

// Returns true only when the file had a UI section and the requested parts were applied without an
// exception. The reason for a failure goes to the optional last argument, which is left alone on
// success and when nothing was requested.
bool SettingsFileParameters::loadUISettings(const std::string& file, bool layout, bool preferences,
                                            std::string* failure) {
    if (!layout && !preferences) {
        return false;
    }
    // Stores the reason if the caller wants it and returns false, so that each failing branch can
    // pass the result on directly.
    const auto fail = [&](const std::string& reason) {
        if (failure != nullptr) {
            *failure = reason;
        }
        return false;
    };
    if (!std::filesystem::exists(file)) {
        QO_LOG(logging::status) << "Settings file " << file << " does not exist.";
        return fail("Settings file " + file + " does not exist.");
    }
    bool result = false;
    try {
        ptree tree;
        ptreeFromFile(file, tree);
        const ptree* uiSettings = Settings::findSection(tree, "uiSettings");
        // This is the case for a file saved with the device part alone.
        if (uiSettings == nullptr) {
            QO_LOG(logging::warning) << "Settings file " << file << " does not contain UI settings.";
            return fail("Settings file " + file + " does not contain UI settings.");
        }
        // Set before the parts are applied; a handler below turns it back to false if one of them
        // throws.
        result = true;
        if (layout) {
            const auto version = static_cast<uint32_t>(Settings::readFormat(tree));
            if (services_.page.load) {
                services_.page.load(*uiSettings, version);
            } else {
                loadLayout(*uiSettings, version);
            }
        }
        // A file without preferences is no failure: the result stays true and the current
        // preferences remain.
        if (const auto found = uiSettings->get_child_optional("preferences"); preferences && found) {
            services_.preferences.applyPreferences(*found);
        }
    } catch (const QOException& error) {
        QO_LOG(logging::error) << "Error during settings read-out (ignored): " << getExceptionMessage(error);
        result = fail(error.getMessage());
    } catch (const std::exception& error) {
        // Must stay behind the QOException handler, which it would otherwise hide. It takes the
        // remaining library errors, such as those of the property tree.
        QO_LOG(logging::error) << "Error reading settings: " << error.what();
        result = fail(std::string("Settings file ") + file + " could not be read: " + error.what());
    }
    // Only a complete load counts: a "last_session_" file is kept otherwise.
    return result;
}

void SettingsFileParameters::loadDefaultUISettings() {
    const std::string file =
        services_.settings.getUserOrFactorySettingsFile(std::string(kDefaultUI) + ".xml");
    // No reason is asked for, so a failure here is only logged and the loaded name stays. On
    // success the automatic save will write "last_session_default_ui".
    if (loadUISettings(file, true, false)) {
        values.setIfChanged("/local/loadedsettingsfname", std::string(kDefaultUI));
    }
}

void SettingsFileParameters::onChangePreferences(const std::string& path) {
    if (values.getBool(path)) {
        savePreferences();
    }
}

void SettingsFileParameters::loadPreferences() {
    // Reading makes no folder: without a setting folder there are no preferences yet.
    const std::string file = fileInsideFolder(services_.settings.settingPath, kPreferencesFile);
    if (!std::filesystem::exists(file)) {
        return;
    }
    // registerAll calls this before its last registration, so an exception that got out would
    // leave parameters unregistered. A broken file is therefore logged and skipped.
    try {
        ptree tree;
        ptreeFromFile(file, tree);
        // get_child throws a ptree_error when the "preferences" node is missing, which the second
        // handler takes.
        services_.preferences.applyPreferences(tree.get_child("preferences"));
    } catch (const QOException& error) {
        QO_LOG(logging::error) << "Preferences file has an illegal format (" << error.getMessage()
                               << "). Will skip loading preferences.";
    } catch (const boost::property_tree::ptree_error& error) {
        QO_LOG(logging::error) << "Preferences file has an illegal format (" << error.what()
                               << "). Will skip loading preferences.";
    }
}

void SettingsFileParameters::savePreferences() {
    try {
        ptree tree;
        // writePreferences must put its values under a "preferences" child, because
        // loadPreferences reads them from there.
        services_.preferences.writePreferences(tree);
        ptreeToFile(tree, services_.settings.getSettingFilePath(kPreferencesFile));
    } catch (const QOException& error) {
        QO_LOG(logging::error) << "Error saving settings file: " << getExceptionMessage(error);
    }
}

void SettingsFileParameters::saveLayout(ptree& layout) const {
    for (const auto& [key, path] : kLayoutIntegers) {
        layout.put(key, values.getInt(path));
    }
    // The number of selections depends on the columns group, so each is stored under its own
    // numbered key instead of in the fixed table.
    for (std::size_t i = 0; i < services_.columns.outputSelectionCount(); ++i) {
        layout.put(outputSelectionKey(i), services_.columns.outputSelection(i));
    }
    std::string nodes = values.getString("/local/streamingnodes");
    if (const std::string serial = deviceSerialOrEmpty(services_.device); !serial.empty()) {
        // With the serial "dev1234", "/dev1234/demods/0/sample" is saved as
        // "/${dev}/demods/0/sample". Without a serial the paths are saved unchanged.
        boost::replace_all(nodes, serial, kDevicePlaceholder);
    }
    layout.put("streamingNodes", nodes);
    // The page's columns and rows add their part after this one.
}

void SettingsFileParameters::loadLayout(const ptree& layout, uint32_t /*version*/) {
    std::vector<std::pair<std::string, int64_t>> integers;
    for (const auto& [key, path] : kLayoutIntegers) {
        // A key missing from the layout gives the present value, so that setting it later changes
        // nothing.
        integers.emplace_back(path, layoutValueOr<int64_t>(layout, key, values.getInt(path)));
    }
    for (std::size_t i = 0; i < services_.columns.outputSelectionCount(); ++i) {
        integers.emplace_back(outputSelectionPath(i), layoutValueOr<int64_t>(layout, outputSelectionKey(i),
                                                                       services_.columns.outputSelection(i)));
    }
    const std::string saved = layout.get("streamingNodes", values.getString("/local/streamingnodes"));
    const std::string serial = deviceSerialOrEmpty(services_.device);
    std::vector<std::string> existing;
    // Without a requested connection the list stays empty. No saved node then counts as existing,
    // and the recorded node list ends up empty.
    if (services_.connection && services_.connection->connectRequested()) {
        existing = services_.connection->listNodes("/", 7);
    }
    std::vector<std::string> pieces;
    boost::split(pieces, saved, boost::is_any_of(","));
    std::vector<std::string> kept;
    for (std::string& piece : pieces) {
        // On a device with the serial "dev5678", "/${dev}/demods/0/sample" becomes
        // "/dev5678/demods/0/sample". It is kept only if the device lists exactly this path, so
        // nodes that this device lacks drop out.
        boost::replace_all(piece, kDevicePlaceholder, serial);
        const bool listed = std::any_of(existing.begin(), existing.end(),
                                        [&](const std::string& node) { return node == piece; });
        // Splitting an empty text gives one empty piece, which must not enter the list.
        if (!piece.empty() && listed) {
            kept.push_back(piece);
        }
    }
    // Nothing above changes the page; from here on nothing throws.
    for (const auto& [path, value] : integers) {
        values.set(path, value);
    }
    // The nodes kept are joined by the same comma at which the saved text was split, in their
    // saved order.
    values.set("/local/streamingnodes", boost::algorithm::join(kept, ","));
}

}  // namespace kelvor
