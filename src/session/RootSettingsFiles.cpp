// Settings files (device and UI part, run together with the deviceSettings module), the preferences file
// and the parameter part of the page layout.
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/replace.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "base/Exception.hpp"
#include "base/Folders.hpp"
#include "base/Logging.hpp"
#include "base/WebServerProperties.hpp"
#include "client/QOAPIException.hpp"
#include "daq/DAQConnection.hpp"
#include "model/Device.hpp"
#include "model/HTMLPathSubscription.hpp"
#include "model/LocalParameters.hpp"
#include "model/ReplaceParams.hpp"
#include "model/SessionContext.hpp"
#include "module/DAQBase.hpp"
#include "module/Settings.hpp"
#include "session/ModuleAccessorBase.hpp"
#include "session/RootLocalParameters.hpp"
#include "session/SettingsNames.hpp"
#include "session/UpdateReminder.hpp"

namespace kelvor {

using boost::property_tree::ptree;

namespace {

constexpr const char* kDefaultUI = "default_ui";
constexpr const char* kLastSessionPrefix = "last_session_";
constexpr const char* kPreferencesFile = "preferences.xml";
constexpr const char* kDevicePlaceholder = "${dev}";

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

std::string outputSelectionKey(std::size_t index) {
    return replaceParams(ReplaceParamMap("sigoutindex", std::to_string(index)), "outamp$sigoutindex$Select");
}

std::string outputSelectionPath(std::size_t index) {
    return "/local/outampsel/" + std::to_string(index);
}

std::string deviceSerialOrEmpty(const SessionContext& context) {
    if (context.device == nullptr) {
        return {};
    }
    try {
        return context.device->getSerial();
    } catch (const QOAPIException&) {
        return {};
    }
}

template <class Value>
Value valueOr(const ptree& tree, const std::string& key, const Value& current) {
    return tree.get_optional<Value>(key).value_or(current);
}

}  // namespace

std::string RootLocalParameters::settingFilePath(const std::string& name) const {
    if (std::any_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; })) {
        BOOST_THROW_EXCEPTION(QOException("Settings file name '" + name + "' holds a control character."));
    }
    return context_.serverSettings->getSettingFilePath(name + ".xml");
}

void RootLocalParameters::onChangeSettingsFile(const std::string& path) {
    std::string name = getString(path);
    sanitizeFileName(name);
    setIfChanged(path, name);
}

void RootLocalParameters::setSettingsControlsReadOnly(bool readOnly) {
    for (const char* control : kSettingsControls) {
        pathSubscription().setReadOnlyUI(control, readOnly);
    }
}

void RootLocalParameters::runDeviceSettings(const std::string& command, const std::string& name) {
    settingsCommand_ = command;
    if (!deviceSettings_) {
        return;
    }
    deviceSettings_->set(moduleParameter("deviceSettings", "command"), command);
    deviceSettings_->set(moduleParameter("deviceSettings", "filename"), name);
    settingsRunning_ = true;
    deviceSettings_->execute();
}

void RootLocalParameters::startSettingsLoad(const std::string& name, bool loadDevice) {
    // A session start always loads the layout of its settings file.
    startSettingsLoad(name, loadDevice, true, false);
}

void RootLocalParameters::startSettingsLoad(const std::string& name, bool device, bool ui, bool preferences) {
    if (!device && !ui && !preferences) {
        return;
    }
    if (ui || preferences) {
        pendingSettingsName_ = name;
    }
    set("/local/settingsloadtext", std::string("Loading"));
    set("/local/settingsload", false);
    setSettingsControlsReadOnly(true);
    runDeviceSettings(device ? "load" : "load_none", name);
}

void RootLocalParameters::onChangeSettingsLoadNotify(const std::string& path) {
    if (!getBool(path)) {
        return;
    }
    const std::string& name = getString("/local/settingsfile");
    const bool device = getBool("/local/settingsdevice");
    const bool ui = getBool("/local/settingsui");
    const bool preferences = getBool("/local/settingspreferences");
    QO_LOG(logging::debug) << "onChangeSettingsLoadNotify(" << path << ") -> 1, File: " << name
                           << ", Dev: " << device << ", UI: " << ui << ", Preferences: " << preferences;
    startSettingsLoad(name, device, ui, preferences);
}

void RootLocalParameters::onChangeSettingsSaveNotify(const std::string& path) {
    if (!getBool(path)) {
        return;
    }
    const std::string name = getString("/local/settingsfile");
    if (name.empty()) {
        showMessage("Error", "Settings file name cannot be empty. Please enter a valid file name.");
        return;
    }
    const bool device = getBool("/local/settingsdevice");
    const bool ui = getBool("/local/settingsui");
    QO_LOG(logging::debug) << "onChangeSettingsSaveNotify(" << path << ") -> 1, File: " << name
                           << ", Dev: " << device << ", UI: " << ui;
    if (!device && !ui) {
        return;
    }
    set("/local/settingssavetext", std::string("Saving"));
    set("/local/settingssave", false);
    setSettingsControlsReadOnly(true);
    runDeviceSettings(device ? "read" : "read_none", name);
}

void RootLocalParameters::checkModulesFinished() {
    if (!settingsRunning_ || !deviceSettings_ || !deviceSettings_->getModule()->finished()) {
        return;
    }
    settingsRunning_ = false;
    onChangeDeviceSettingsFinished(moduleParameter("deviceSettings", "finished"));
}

void RootLocalParameters::onChangeDeviceSettingsFinished(const std::string& /*path*/) {
    setSettingsControlsReadOnly(false);
    if (settingsCommand_ == "read" || settingsCommand_ == "read_none") {
        completeSettingsSave();
    } else {
        completeSettingsLoad();
    }
}

void RootLocalParameters::completeSettingsSave() {
    set("/local/settingssavetext", std::string("Save"));
    const std::string name = getString("/local/settingsfile");
    try {
        if (deviceSettings_) {
            const std::string failure = deviceSettings_->getModule()->lastError();
            if (!failure.empty()) {
                BOOST_THROW_EXCEPTION(QOException(failure));
            }
        }
        ptree tree;
        ptree& settings = writeSettingsHead(tree, getInt("/local/webserver/revision"));
        if (deviceSettings_ && settingsCommand_ == "read" && context_.device != nullptr) {
            ptree& device = settings.put_child("deviceSettings", ptree());
            context_.device->saveHeader(device);
            DAQNodeTree values;
            deviceSettings_->getModule()->read(values, true);
            nodeTreeToPtree(device, values, context_.device->getSerial());
        }
        if (getBool("/local/settingsui")) {
            ptree& ui = settings.put_child("uiSettings", ptree());
            writePreferences(ui);
            if (hooks_.savePageLayout) {
                hooks_.savePageLayout(ui);
            } else {
                saveLayout(ui);
            }
        }
        ptreeToFile(tree, settingFilePath(name));
    } catch (const QOException& error) {
        // The user asked for this file: say that it was not written, and do not offer it as loaded.
        QO_LOG(logging::error) << "Error saving settings file: " << getExceptionMessage(error);
        showMessage("Error", "The settings file " + name + " could not be saved: " + error.getMessage());
        return;
    }
    setIfChanged("/local/loadedsettingsfname", name);
}

void RootLocalParameters::completeSettingsLoad() {
    set("/local/settingsloadtext", std::string("Load"));
    const bool ui = getBool("/local/settingsui");
    const bool preferences = getBool("/local/settingspreferences");
    try {
        const std::string name = started_ ? pendingSettingsName_ : getString("/local/settingsfile");
        const std::string file = settingFilePath(name);
        if (ui || preferences || started_) {
            const bool ok = loadUISettings(file, ui || started_, preferences && !started_);
            if (ok && (ui || started_)) {
                setIfChanged("/local/loadedsettingsfname", name);
                deleteLastSessionFile(name);
            } else if (!ok && started_) {
                loadDefaultUISettings();
            }
        }
    } catch (const QOException& error) {
        QO_LOG(logging::error) << "Error loading settings file: " << getExceptionMessage(error);
        if (started_) {
            loadDefaultUISettings();
        }
    }
    started_ = false;
}

bool RootLocalParameters::loadUISettings(const std::string& file, bool layout, bool preferences) {
    if (!layout && !preferences) {
        return false;
    }
    if (!std::filesystem::exists(file)) {
        QO_LOG(logging::status) << "Settings file " << file << " does not exist.";
        return false;
    }
    bool result = false;
    try {
        ptree tree;
        ptreeFromFile(file, tree);
        const ptree* uiSettings = Settings::child(tree, "uiSettings");
        if (uiSettings == nullptr) {
            QO_LOG(logging::warning) << "Settings file " << file << " does not contain UI settings.";
            return false;
        }
        result = true;
        if (layout) {
            const auto version = static_cast<uint32_t>(Settings::readFormat(tree));
            if (hooks_.loadPageLayout) {
                hooks_.loadPageLayout(*uiSettings, version);
            } else {
                loadLayout(*uiSettings, version);
            }
        }
        if (const auto found = uiSettings->get_child_optional("preferences"); preferences && found) {
            applyPreferences(*found);
        }
    } catch (const QOException& error) {
        QO_LOG(logging::error) << "Error during settings read-out (ignored): " << getExceptionMessage(error);
        result = false;
    } catch (const std::exception& error) {
        QO_LOG(logging::error) << "Error reading settings: " << error.what();
        result = false;
    }
    // Only a complete load counts: a "last_session_" file is kept otherwise.
    return result;
}

void RootLocalParameters::loadDefaultUISettings() {
    const std::string file =
        context_.serverSettings->getUserOrFactorySettingsFile(std::string(kDefaultUI) + ".xml");
    if (loadUISettings(file, true, false)) {
        setIfChanged("/local/loadedsettingsfname", std::string(kDefaultUI));
    }
}

void RootLocalParameters::deleteLastSessionFile(const std::string& name) {
    if (name.rfind(kLastSessionPrefix, 0) != 0) {
        return;
    }
    const std::string file = settingFilePath(name);
    std::error_code error;
    if (std::filesystem::remove(file, error)) {
        QO_LOG(logging::status) << "Settings file " << name << " deleted.";
    }
}

void RootLocalParameters::onChangePreferences(const std::string& path) {
    if (getBool(path)) {
        savePreferences();
    }
}

void RootLocalParameters::writePreferences(ptree& parent) const {
    ptree& preferences = parent.put_child("preferences", ptree());
    const int32_t theme = context_.displaySettings != nullptr ? context_.displaySettings->theme : 0;
    const int32_t printTheme = context_.displaySettings != nullptr ? context_.displaySettings->printTheme : 0;
    preferences.put("themeindex", theme);
    preferences.put("themeindex.<xmlattr>.themename", themeName(theme));
    preferences.put("printthemeindex", printTheme);
    preferences.put("printthemeindex.<xmlattr>.themename", themeName(printTheme));
    preferences.put("gridstyle", getInt("/local/gridtype"));
    preferences.put("gridstyle.<xmlattr>.name", gridTypeName(getInt("/local/gridtype")));
    preferences.put("resamplingmethod", getInt("/local/resamplingmethod"));
    preferences.put("resamplingmethod.<xmlattr>.name",
                    resamplingMethodName(getInt("/local/resamplingmethod")));
    preferences.put("dynamictabs", getBool("/local/dynamiclilayout"));
    preferences.put("glockinmode", getInt("/local/glockin/mode"));
    preferences.put("logformat", getInt("/local/logformat"));
    preferences.put("logformat.<xmlattr>.name",
                    logStyleName(static_cast<uint32_t>(getInt("/local/logformat"))));
    preferences.put("csvdelimiter", getInt("/local/csvdelimitersel"));
    preferences.put("csvdelimiter.<xmlattr>.name", csvDelimiterName(getInt("/local/csvdelimitersel")));
    preferences.put("showplotshortcuts", getBool("/local/showplotshortcuts"));
    preferences.put("autostart", getBool("/local/autostart"));
    std::string serial;
    std::string interface;
    if (context_.device != nullptr && context_.device->featuresDetected()) {
        serial = context_.device->getSerial();
        interface = context_.device->getInterface();
    }
    preferences.put("autostart.<xmlattr>.device", serial);
    preferences.put("autostart.<xmlattr>.interface", interface);
    preferences.put("autostart.<xmlattr>.host", getString("/local/dataserver/current/host"));
    preferences.put("autostart.<xmlattr>.port", getString("/local/dataserver/current/port"));
    preferences.put("autostart.<xmlattr>.api", getInt("/local/dataserver/current/apilevel"));
    preferences.put("updatereminder", getBool("/local/updatereminder"));
    preferences.put("updatereminder.<xmlattr>.lastdate", reminderDateText(reminder_.lastDate));
    preferences.put("updatereminder.<xmlattr>.lastversion", reminder_.lastVersion);
}

void RootLocalParameters::applyPreferences(const ptree& preferences) {
    const int64_t theme = valueOr<int64_t>(preferences, "themeindex", getInt("/local/theme"));
    set("/local/theme", theme);
    preferences.get<std::string>("themeindex.<xmlattr>.themename");
    if (context_.displaySettings != nullptr) {
        context_.displaySettings->theme = static_cast<int32_t>(theme);
    }
    const int64_t printTheme = valueOr<int64_t>(preferences, "printthemeindex", getInt("/local/printtheme"));
    set("/local/printtheme", printTheme);
    preferences.get<std::string>("printthemeindex.<xmlattr>.themename");
    if (context_.displaySettings != nullptr) {
        context_.displaySettings->printTheme = static_cast<int32_t>(printTheme);
    }
    set("/local/gridtype", valueOr<int64_t>(preferences, "gridstyle", getInt("/local/gridtype")));
    set("/local/resamplingmethod",
        valueOr<int64_t>(preferences, "resamplingmethod", getInt("/local/resamplingmethod")));
    set("/local/dynamiclilayout",
        valueOr<bool>(preferences, "dynamictabs", getBool("/local/dynamiclilayout")));
    set("/local/glockin/mode", valueOr<int64_t>(preferences, "glockinmode", getInt("/local/glockin/mode")));
    set("/local/logformat", valueOr<int64_t>(preferences, "logformat", getInt("/local/logformat")));
    set("/local/csvdelimitersel",
        valueOr<int64_t>(preferences, "csvdelimiter", getInt("/local/csvdelimitersel")));
    set("/local/showplotshortcuts",
        valueOr<bool>(preferences, "showplotshortcuts", getBool("/local/showplotshortcuts")));
    set("/local/autostart", valueOr<bool>(preferences, "autostart", getBool("/local/autostart")));
    autostart_.device = preferences.get("autostart.<xmlattr>.device", std::string());
    autostart_.interface = preferences.get("autostart.<xmlattr>.interface", std::string());
    autostart_.host = preferences.get("autostart.<xmlattr>.host", std::string());
    autostart_.port = preferences.get_optional<uint16_t>("autostart.<xmlattr>.port").value_or(0);
    autostart_.apiLevel = preferences.get_optional<int32_t>("autostart.<xmlattr>.api").value_or(0);
    set("/local/updatereminder",
        valueOr<bool>(preferences, "updatereminder", getBool("/local/updatereminder")));
    reminder_.lastDate =
        parseReminderDate(preferences.get("updatereminder.<xmlattr>.lastdate", std::string()));
    reminder_.lastVersion = preferences.get("updatereminder.<xmlattr>.lastversion", std::string());
}

void RootLocalParameters::loadPreferences() {
    if (context_.serverSettings == nullptr) {
        return;
    }
    // Reading makes no folder: without a setting folder there are no preferences yet.
    const std::string file = fileInsideFolder(context_.serverSettings->settingPath, kPreferencesFile);
    if (!std::filesystem::exists(file)) {
        return;
    }
    try {
        ptree tree;
        ptreeFromFile(file, tree);
        applyPreferences(tree.get_child("preferences"));
    } catch (const QOException& error) {
        QO_LOG(logging::error) << "Preferences file has an illegal format (" << error.getMessage()
                               << "). Will skip loading preferences.";
    } catch (const boost::property_tree::ptree_error& error) {
        QO_LOG(logging::error) << "Preferences file has an illegal format (" << error.what()
                               << "). Will skip loading preferences.";
    }
}

void RootLocalParameters::savePreferences() {
    if (context_.serverSettings == nullptr) {
        return;
    }
    try {
        ptree tree;
        writePreferences(tree);
        ptreeToFile(tree, context_.serverSettings->getSettingFilePath(kPreferencesFile));
    } catch (const QOException& error) {
        QO_LOG(logging::error) << "Error saving settings file: " << getExceptionMessage(error);
    }
}

void RootLocalParameters::saveLayout(ptree& layout) const {
    for (const auto& [key, path] : kLayoutIntegers) {
        layout.put(key, getInt(path));
    }
    for (std::size_t i = 0; i < outputSelections_.size(); ++i) {
        layout.put(outputSelectionKey(i), outputSelections_[i]->get());
    }
    std::string nodes = getString("/local/streamingnodes");
    if (const std::string serial = deviceSerialOrEmpty(context_); !serial.empty()) {
        boost::replace_all(nodes, serial, kDevicePlaceholder);
    }
    layout.put("streamingNodes", nodes);
    // The page's columns and rows add their part after this one.
}

void RootLocalParameters::loadLayout(const ptree& layout, uint32_t /*version*/) {
    std::vector<std::pair<std::string, int64_t>> integers;
    for (const auto& [key, path] : kLayoutIntegers) {
        integers.emplace_back(path, valueOr<int64_t>(layout, key, getInt(path)));
    }
    for (std::size_t i = 0; i < outputSelections_.size(); ++i) {
        integers.emplace_back(outputSelectionPath(i),
                              valueOr<int64_t>(layout, outputSelectionKey(i), outputSelections_[i]->get()));
    }
    const std::string saved = layout.get("streamingNodes", getString("/local/streamingnodes"));
    const std::string serial = deviceSerialOrEmpty(context_);
    std::vector<std::string> existing;
    if (context_.connection != nullptr && context_.connection->connectRequested()) {
        existing = context_.connection->listNodes("/", 7);
    }
    std::vector<std::string> pieces;
    boost::split(pieces, saved, boost::is_any_of(","));
    std::vector<std::string> kept;
    for (std::string& piece : pieces) {
        boost::replace_all(piece, kDevicePlaceholder, serial);
        const bool listed = std::any_of(existing.begin(), existing.end(), [&](const std::string& node) {
            return node == piece;
        });
        if (!piece.empty() && listed) {
            kept.push_back(piece);
        }
    }
    // Nothing above changes the page; from here on nothing throws.
    for (const auto& [path, value] : integers) {
        set(path, value);
    }
    set("/local/streamingnodes", boost::algorithm::join(kept, ","));
}

}  // namespace kelvor
