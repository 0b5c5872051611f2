#pragma once

#include <memory>
#include <string>

namespace kelvor {

class DAQConnection;
class ExceptionSink;
class ModuleAccessorBase;
class ModuleContainer;

// The page root's handles on the session's deviceSettings and saveEngine modules: made once, when the
// data server is first reached, and registered with the session's module container.
class RootModules {
public:
    explicit RootModules(std::string rootId) : rootId_(std::move(rootId)) {}

    // Makes the handles that do not exist yet; the deviceSettings module reads and writes in the folder.
    void create(ModuleContainer& modules, ExceptionSink* sink, DAQConnection& connection,
                const std::string& settingsFolder);
    const std::shared_ptr<ModuleAccessorBase>& deviceSettings() const { return deviceSettings_; }
    const std::shared_ptr<ModuleAccessorBase>& saveEngine() const { return saveEngine_; }

    // "/module/<root id>/<module>" and the path of one of its parameters.
    std::string path(const std::string& module) const;
    std::string parameter(const std::string& module, const std::string& name) const;

private:
    const std::string rootId_;
    std::shared_ptr<ModuleAccessorBase> deviceSettings_;
    std::shared_ptr<ModuleAccessorBase> saveEngine_;
};

}  // namespace kelvor
