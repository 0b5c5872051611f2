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

WebServerProperties::WebServerProperties(std::string ip, std::vector<uint16_t> ports, bool webSocket,
                                         bool discovery, std::string serverIp, uint16_t serverPort,
                                         std::string resourcePath, std::string settingPath,
                                         std::string dataPath, uint32_t apiLogMask, int32_t apiLevel)
    : ip(std::move(ip)),
      ports(std::move(ports)),
      webSocket(webSocket),
      discovery(discovery),
      serverIp(std::move(serverIp)),
      serverPort(serverPort),
      homePath(resourcePath),
      resourcePath(std::move(resourcePath)),
      settingPath(std::move(settingPath)),
      dataPath(std::move(dataPath)),
      logPath(joinPath(joinPath("/", "logs"), "Velmar")),
      mediaPath("/media"),
      apiLogMask(apiLogMask),
      apiLevel(apiLevel) {
    if (homePath.empty()) {
        homePath = joinPath(companyFolder(QOFolder::PROGRAM_FILES), "WebServer");
    }
    if (this->resourcePath.empty()) {
        this->resourcePath = joinPath(joinPath(companyFolder(QOFolder::PROGRAM_FILES), "WebServer"), "html");
    }
    if (this->settingPath.empty()) {
        this->settingPath =
            joinPath(joinPath(companyFolder(QOFolder::APPLICATION_DATA), "WebServer"), "setting");
    }
    if (this->dataPath.empty()) {
        this->dataPath = joinPath(companyFolder(QOFolder::DOCUMENTS), "WebServer");
    }
}

std::string WebServerProperties::getResourceFilePath(const std::string& fileName) const {
    return joinPath(resourcePath, fileName);
}

std::string WebServerProperties::getSettingFilePath(const std::string& fileName) const {
    std::error_code error;
    const bool exists = std::filesystem::exists(settingPath, error);
    if (!exists && (!error || error == std::errc::no_such_file_or_directory)) {
        createDirectories(settingPath);
    }
    return joinPath(settingPath, fileName);
}

std::string WebServerProperties::getUserOrFactorySettingsFile(const std::string& fileName) const {
    const std::string user = joinPath(settingPath, fileName);
    std::error_code error;
    if (std::filesystem::exists(user, error)) {
        return user;
    }
    const std::string factory = joinPath(resourcePath, fileName);
    QO_LOG(logging::status) << "User settings file " << quotedPath(user)
                            << " not found. Will load factory default settings from " << quotedPath(factory)
                            << ".";
    return factory;
}

}  // namespace kelvor
