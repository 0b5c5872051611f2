/*
 * Settles the web server's folders once, at construction, and later resolves file names against
 * them. Every lookup passes its name through fileInsideFolder before touching the disk. Settings
 * come from two places: the setting folder holds the user's copies, the resource folder the
 * factory ones.
 */
#include "base/WebServerProperties.hpp"

#include "base/Folders.hpp"
#include "base/Logging.hpp"
#include "base/QOFolder.hpp"
#include "base/QuotedPath.hpp"

#include <filesystem>
#include <system_error>
#include <utility>

namespace kelvor {

namespace {

std::string companyFolder(QOFolder::DirectoryType type) {
    return joinPath(joinPath(QOFolder::getQOFolder(type), "Norvale"), "Velmar");
}

}  // namespace

// Members are initialised in the order the class declares them, so homePath copies resourceFolder
// before resourcePath moves from it; declaring them the other way round would break this.
WebServerProperties::WebServerProperties(std::string ipAddress, std::vector<uint16_t> listenPorts,
                                         bool useWebSocket, bool useDiscovery, std::string dataServerIp,
                                         uint16_t dataServerPort, std::string resourceFolder,
                                         std::string settingFolder, std::string dataFolder, uint32_t logMask,
                                         int32_t level)
    : ip(std::move(ipAddress)),
      ports(std::move(listenPorts)),
      webSocket(useWebSocket),
      discovery(useDiscovery),
      serverIp(std::move(dataServerIp)),
      serverPort(dataServerPort),
      homePath(resourceFolder),
      resourcePath(std::move(resourceFolder)),
      settingPath(std::move(settingFolder)),
      dataPath(std::move(dataFolder)),
      logPath(joinPath(joinPath("/", "logs"), "Velmar")),
      mediaPath("/media"),
      apiLogMask(logMask),
      apiLevel(level) {
    // With no resource folder given the two paths differ: home ends in "WebServer", resources in
    // the "html" folder below it.
    if (homePath.empty()) {
        homePath = joinPath(companyFolder(QOFolder::PROGRAM_FILES), "WebServer");
    }
    if (resourcePath.empty()) {
        resourcePath = joinPath(joinPath(companyFolder(QOFolder::PROGRAM_FILES), "WebServer"), "html");
    }
    if (settingPath.empty()) {
        settingPath = joinPath(joinPath(companyFolder(QOFolder::APPLICATION_DATA), "WebServer"), "setting");
    }
    if (dataPath.empty()) {
        dataPath = joinPath(companyFolder(QOFolder::DOCUMENTS), "WebServer");
    }
}

std::string WebServerProperties::getResourceFilePath(const std::string& fileName) const {
    return fileInsideFolder(resourcePath, fileName);
}

std::string WebServerProperties::getSettingFilePath(const std::string& fileName) const {
    // Resolved before the folder is made, so a rejected name raises without leaving a new folder
    // behind.
    std::string file = fileInsideFolder(settingPath, fileName);
    std::error_code error;
    const bool exists = std::filesystem::exists(settingPath, error);
    // Creates the folder only when it is known to be missing. Another error, such as denied
    // access, skips the creation and the path is still returned.
    if (!exists && (!error || error == std::errc::no_such_file_or_directory)) {
        createDirectories(settingPath);
    }
    return file;
}

std::string WebServerProperties::getUserOrFactorySettingsFile(const std::string& fileName) const {
    const std::string user = fileInsideFolder(settingPath, fileName);
    std::error_code error;
    // The error_code overload does not throw on a failed check; the failure counts as "not there"
    // and leads to the factory copy, whose existence is not tested.
    if (std::filesystem::exists(user, error)) {
        return user;
    }
    const std::string factory = fileInsideFolder(resourcePath, fileName);
    QO_LOG(logging::status) << "User settings file " << quotedPath(user)
                            << " not found. Will load factory default settings from " << quotedPath(factory)
                            << ".";
    return factory;
}

}  // namespace kelvor
