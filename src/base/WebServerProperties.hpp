#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvor {

// The web server's settings from the command line, with the program's folders filled in.
// Built once at start-up and only read afterwards; copies are independent.
class WebServerProperties {
public:
    // Empty folder arguments take the defaults below the well-known folders (see QOFolder); a resource path
    // is both the home and the resource folder. Creates no folder.
    WebServerProperties(std::string ip, std::vector<uint16_t> ports, bool webSocket, bool discovery,
                        std::string serverIp, uint16_t serverPort, std::string resourcePath,
                        std::string settingPath, std::string dataPath, uint32_t apiLogMask, int32_t apiLevel);

    // The name must be a relative path inside its folder (see fileInsideFolder); the lookups raise
    // QOException otherwise.
    // resourcePath joined with the name; the folder itself for an empty name.
    std::string getResourceFilePath(const std::string& fileName) const;
    // settingPath joined with the name; makes the setting folder first when it is missing.
    std::string getSettingFilePath(const std::string& fileName) const;
    // The user's copy of a settings file when there is one, else the factory copy in the resource folder.
    std::string getUserOrFactorySettingsFile(const std::string& fileName) const;

    std::string ip;
    std::vector<uint16_t> ports;  // only the first one is listened on
    bool webSocket;
    bool discovery;
    std::string serverIp;
    uint16_t serverPort;
    std::string homePath;
    std::string resourcePath;  // read only
    std::string settingPath;
    std::string dataPath;
    std::string logPath;
    std::string mediaPath;
    uint32_t apiLogMask;
    int32_t apiLevel;
};

}  // namespace kelvor
