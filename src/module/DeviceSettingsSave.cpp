/*
 * Runs one command at a time that reads an instrument's settings, saves them to an XML file or
 * finds them in one. The session sets the parameters and calls execute, which clears the finished
 * state and wakes the module thread. There runOnce copies the parameters, passes them through run
 * and guarded to the command's own method, and marks the module finished again even after a
 * failure. Nodes that were read wait in results_ under resultMutex_; the parameters are under
 * settingsMutex.
 */
#include "module/DeviceSettingsSave.hpp"

#include <boost/property_tree/xml_parser.hpp>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/Exception.hpp"
#include "base/FileName.hpp"
#include "base/Folders.hpp"
#include "base/Logging.hpp"
#include "base/QOFolder.hpp"
#include "client/QOAPIException.hpp"
#include "module/DeviceSettingsSaveImpl.hpp"
#include "module/Settings.hpp"

namespace kelvor {

namespace impl {

namespace {

using boost::property_tree::ptree;

constexpr int64_t kSettingsRevision = 38985;
constexpr std::chrono::milliseconds kUnknownCommandPause{100};

std::string settingsRoot(const std::string& folder) {
    return folder.empty() ? DAQBaseImpl::defaultDirectory(
                                "WebServer", QOFolder::getQOFolder(QOFolder::APPLICATION_DATA), "setting")
                          : folder;
}

}  // namespace

// path_ starts out as the settings root itself, which settingsFile accepts as a folder.
DeviceSettingsSaveImpl::DeviceSettingsSaveImpl(ExceptionSink* sink, const ModuleServer& server,
                                               std::string settingsFolder)
    : DAQBaseImpl("deviceSettings", sink, server, {}, NORMAL),
      settingsFolder_(settingsRoot(settingsFolder)),
      device_(std::make_shared<ModuleParamString>("device", "")),
      finishedParam_(std::make_shared<ModuleParamInt>("finished", 0)),
      path_(std::make_shared<ModuleParamString>("path", settingsFolder_)),
      filename_(std::make_shared<ModuleParamString>("filename", "settings")),
      command_(std::make_shared<ModuleParamString>("command", "")),
      throwOnError_(std::make_shared<ModuleParamInt>("throwonerror", 1)),
      errorText_(std::make_shared<ModuleParamString>("errortext", "")) {
    addParam(device_);
    addParam(finishedParam_);
    addParam(path_);
    addParam(filename_);
    addParam(command_);
    addParam(throwOnError_);
    addParam(errorText_);
}

// A missing device is refused before the finished state changes, so no command starts. The lock is
// the one runOnce looks under, so it sees the cleared state and the parameters together.
void DeviceSettingsSaveImpl::execute() {
    std::lock_guard lock(settingsMutex);
    if (device_->getValue().empty()) {
        BOOST_THROW_EXCEPTION(QOAPIException("Device has not been set. The parameter " + device_->getName() +
                                             " must be set to a device ID in order for the device settings "
                                             "module to work"));
    }
    setFinished(false);
    finishedParam_->setInt(0);
    wakeModuleThread();
}

// completed_ goes up by one per ended command, failed ones included, and takes the place of a
// timestamp.
std::pair<bool, bool> DeviceSettingsSaveImpl::checkNewData(uint64_t& lastTimestamp) {
    return DAQBaseImpl::checkNewData(lastTimestamp, completed_);
}

// Gives nothing until the command has ended. A flat read leaves results_ in place for the next
// read; otherwise the swap with the cleared tree hands the nodes over and leaves results_ empty.
void DeviceSettingsSaveImpl::readSpecifics(DAQNodeTree& tree) {
    if (!finished()) {
        return;
    }
    std::lock_guard lock(resultMutex_);
    tree.clear();
    if (flatRead()) {
        for (const auto& entry : results_) {
            tree.insert(entry);
        }
    } else {
        tree.swap(results_);
    }
}

// Copies the command under the lock and runs it without, so the session can set parameters during
// a slow transfer without disturbing the command under way.
void DeviceSettingsSaveImpl::runOnce() {
    Command command;
    bool idle = true;
    {
        std::lock_guard lock(settingsMutex);
        idle = finished();
        command = {command_->getValue(), device_->getValue(), path_->getValue(), filename_->getValue()};
    }
    if (idle) {
        // An execute after the look above has left its wake already: this wait then returns at once.
        waitForWork();
        return;
    }
    try {
        run(command);
    } catch (...) {
        // Needed for a throw that guarded does not catch: without it the module would stay
        // unfinished and the next turn would run the same command again.
        completeCommand();
        throw;
    }
    completeCommand();
}

void DeviceSettingsSaveImpl::completeCommand() {
    std::lock_guard lock(settingsMutex);
    setFinished(true);
    ++completed_;
    finishedParam_->setInt(1);
}

// Connects inside the try, so a failed connection is reported like a failed step. A QOException
// takes the first prefix, another std::exception the second; what is neither passes on to runOnce.
void DeviceSettingsSaveImpl::guarded(const std::function<void()>& step, const std::string& apiPrefix,
                                     const std::string& otherPrefix) {
    try {
        ensureConnected();
        step();
    } catch (const QOException& failure) {
        errorWithReason(apiPrefix, getExceptionMessage(failure));
    } catch (const std::exception& failure) {
        errorWithReason(otherPrefix, failure.what());
    }
}

void DeviceSettingsSaveImpl::run(const Command& command) {
    if (command.name == "save" || command.name == "load") {
        // Said as it stands: a rewritten name would write or read another file than the one asked for.
        if (const std::string refusal = fileNameRefusal(command.file, ".xml"); !refusal.empty()) {
            error("The settings file name \"" + command.file + "\" " + refusal);
            return;
        }
    }
    if (command.name == "read") {
        guarded([&] { readSettings(command); }, "Error during device settings read-out",
                "Error during device settings read-out");
    } else if (command.name == "save") {
        guarded([&] { saveSettings(command); }, "Error during saving of settings", "Error saving settings");
    } else if (command.name == "load") {
        guarded([&] { loadSettings(command); }, "Error during loading of settings", "Error loading settings");
    } else {
        std::this_thread::sleep_for(kUnknownCommandPause);
    }
}

// Compares the paths as text, with dots folded out. Under the root /data/setting, the folder
// /data/setting/lab gives lab and so lab/settings.xml, while /data/other gives ../other and is
// refused. An empty result means there is no relative path, as between an absolute and a relative
// one.
std::string DeviceSettingsSaveImpl::settingsFile(const Command& command) const {
    const std::filesystem::path root = std::filesystem::path(settingsFolder_).lexically_normal();
    const std::filesystem::path relative =
        std::filesystem::path(command.folder).lexically_normal().lexically_relative(root);
    // Looks at the first path element, not the first characters, so a folder named ..old inside
    // the root is accepted.
    if (relative.empty() || *relative.begin() == "..") {
        BOOST_THROW_EXCEPTION(QOException(
            "The folder '" + command.folder + "' lies outside the settings folder '" + settingsFolder_ + "'.",
            0x8011));
    }
    const std::string fileName = command.file + ".xml";
    const std::string inside = relative == "." ? fileName : joinPath(relative.string(), fileName);
    return fileInsideFolder(settingsFolder_, inside);
}

// Reads into a local tree first, so resultMutex_ is held just for the merge and a failed read
// leaves results_ alone. A path already there is replaced, the others stay.
void DeviceSettingsSaveImpl::readSettings(const Command& command) {
    QO_LOG(logging::status) << "Getting device settings of /" << command.id;
    DAQNodeTree values;
    Settings::readDeviceSettings(connection, values, command.id);
    {
        std::lock_guard lock(resultMutex_);
        for (auto& entry : values) {
            results_[entry.first] = entry.second;
        }
    }
    setErrorText("");
}

void DeviceSettingsSaveImpl::saveSettings(const Command& command) {
    const std::string file = settingsFile(command);
    DAQNodeTree values;
    Settings::readDeviceSettings(connection, values, command.id);
    ptree tree;
    // The tree starts from what the file holds, because ptreeToFile below writes the whole tree
    // and not just the device section.
    Settings::readSettingsFile(tree, file);
    ptree* section = Settings::findSection(tree, "deviceSettings");
    if (section == nullptr) {
        if (Settings::readFormat(tree) == 0) {
            error("Settings file " + file + " is an old format file containing only ui settings.");
            return;
        }
        const auto settings = tree.find("settings");
        ptree& parent =
            settings != tree.not_found() ? settings->second : writeSettingsHead(tree, kSettingsRevision);
        section = &parent.add_child("deviceSettings", ptree());
    }
    const std::string deviceType = Settings::readDeviceType(connection, command.id);
    Settings::writeDeviceHeader(*section, Settings::readDeviceOptions(connection, command.id), deviceType,
                                command.id);
    nodeTreeToPtree(*section, values, command.id);
    // Written before the merge: if the write throws, guarded reports it and results_ gains no
    // nodes from this save.
    ptreeToFile(tree, file);
    {
        std::lock_guard lock(resultMutex_);
        for (auto& entry : values) {
            results_[entry.first] = entry.second;
        }
    }
    setErrorText("");
}

void DeviceSettingsSaveImpl::loadSettings(const Command& command) {
    const std::string file = settingsFile(command);
    std::error_code statusError;
    const auto status = std::filesystem::status(file, statusError);
    // Tested before statusError, as a missing file has its own message. Other failures, such as a
    // folder that may not be searched, are thrown and reported by guarded.
    if (status.type() == std::filesystem::file_type::not_found) {
        error("Settings file " + file + " does not exist.");
        return;
    }
    if (statusError) {
        throw std::filesystem::filesystem_error("Settings file status", file, statusError);
    }
    ptree tree;
    try {
        ptreeFromFile(file, tree);
    } catch (const QOException& refusal) {
        // Caught here so that the parameter shows the message itself; guarded would put just its
        // prefix there and leave the reason to the log.
        error(refusal.getMessage());
        return;
    }
    const ptree* section = Settings::findSection(tree, "deviceSettings");
    if (section == nullptr) {
        error("Settings file " + file + " does not contain device settings.");
        return;
    }
    Settings::checkDevice(connection, section, command.id);
    setErrorText("");
}

void DeviceSettingsSaveImpl::setErrorText(const std::string& text) {
    std::lock_guard lock(settingsMutex);
    errorText_->setString(text);
}

void DeviceSettingsSaveImpl::error(const std::string& message) {
    setErrorText(message);
    QO_LOG(logging::error) << message;
}

// The reason goes to the log alone: the parameter reads "Error saving settings." where the log has
// "Error saving settings: disk full".
void DeviceSettingsSaveImpl::errorWithReason(const std::string& prefix, const std::string& reason) {
    setErrorText(prefix + ".");
    QO_LOG(logging::error) << prefix << ": " << reason;
}

}  // namespace impl

DeviceSettingsSave::DeviceSettingsSave(ExceptionSink* sink, const ModuleServer& server,
                                       const std::string& settingsFolder)
    : DAQBase(std::make_shared<impl::DeviceSettingsSaveImpl>(sink, server, settingsFolder)) {}

}  // namespace kelvor
