#pragma once

#include "model/ModuleParameters.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "daq/LogFormater.hpp"
#include "module/DAQBaseImpl.hpp"
#include "module/SessionDevice.hpp"

namespace kelvor {

class DAQBase;
class DAQConnection;
class ExceptionSink;
class ModuleAccessorBase;

namespace impl {
class QOBaseImpl;
}

// The measurement modules of one browser session: creates them, keeps their accessors by module path and
// hands the session-wide save and log settings to every registered accessor. Runs under the session lock.
class ModuleContainer final : public ModuleDirectory {
public:
    ModuleContainer(ExceptionSink* sink, DAQConnection* connection, impl::QOBaseImpl* sessionComponent,
                    std::string dataFolder, std::string sessionFolderName, std::string settingsFolder = {});

    // The module whose keyword is the path's last segment, connected to the session's data server;
    // namePos receives the keyword's offset.
    // QOAPIException "Illegal module path '<path>'." for any other path.
    std::shared_ptr<DAQBase> createModule(const std::string& path, uint64_t& namePos);
    // QOAPIException when the path is registered already; the registry is then unchanged.
    void registerModule(const std::shared_ptr<ModuleAccessorBase>& accessor);
    // Drops the stopped modules; none while the session itself stops.
    void removeStopped();
    // The accessor registered under the path, or null.
    std::shared_ptr<ModuleAccessorBase> find(const std::string& path) const;
    std::shared_ptr<ModuleParameters> findModule(const std::string& modulePath) const override;
    std::vector<std::shared_ptr<ModuleParameters>> runningModules() override;
    // A module accessor for the path, registered.
    std::shared_ptr<ModuleRun> createModuleRun(const std::string& modulePath) override;
    void releaseModuleRun(const std::string& modulePath) override;

    void setLogStyle(int32_t style);
    void setFileFormat(int32_t format);
    void setCsvDelimiter(const std::string& delimiter);
    void setLocale(const std::string& locale);

    const std::map<std::string, std::shared_ptr<ModuleAccessorBase>>& registry() const { return registry_; }
    int32_t logStyle() const { return logStyle_; }
    int32_t fileFormat() const { return fileFormat_; }
    const std::string& csvDelimiter() const { return csvDelimiter_; }
    const std::string& locale() const { return locale_; }
    ExceptionSink* exceptionSink() const { return sink_; }
    DAQConnection& connection() const { return *connection_; }
    // Modules save below the data folder, in the session's folder.
    ModuleFolders moduleFolders() const { return {dataFolder_, sessionFolderName_}; }
    // The folder that settings files of the deviceSettings module must lie in (its default when empty).
    const std::string& settingsFolder() const { return settingsFolder_; }
    // The session's instrument, which the AWG module alone may upload to; the session sets it on detection.
    const std::shared_ptr<SessionDevice>& sessionDevice() const { return sessionDevice_; }

private:
    ExceptionSink* sink_;
    DAQConnection* connection_;
    std::map<std::string, std::shared_ptr<ModuleAccessorBase>> registry_;
    impl::QOBaseImpl* sessionComponent_;
    int32_t logStyle_ = static_cast<int32_t>(kDefaultLogStyle);
    int32_t fileFormat_ = 0;
    std::string csvDelimiter_ = ";";
    std::string locale_;
    std::string dataFolder_;
    std::string sessionFolderName_;
    std::string settingsFolder_;
    std::shared_ptr<SessionDevice> sessionDevice_ = std::make_shared<SessionDevice>();
};

}  // namespace kelvor
