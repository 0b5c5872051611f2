/*
 * Creates the page root's deviceSettings and saveEngine accessors on demand, enters them in the
 * module container, and spells the paths by which both are addressed.
 */
#include "session/RootModules.hpp"

#include "model/ReplaceParams.hpp"
#include "session/ModuleAccessorBase.hpp"
#include "session/ModuleContainer.hpp"

namespace kelvor {

void RootModules::create(ModuleContainer& modules, ExceptionSink* sink, DAQConnection& connection,
                         const std::string& settingsFolder) {
    // Each handle is tested on its own, so a repeated call leaves an existing accessor and its
    // parameters as they are.
    if (!deviceSettings_) {
        deviceSettings_ =
            std::make_shared<ModuleAccessorBase>(modules, sink, connection, path("deviceSettings"));
        modules.registerModule(deviceSettings_);
        deviceSettings_->set(parameter("deviceSettings", "path"), settingsFolder);
        deviceSettings_->set(parameter("deviceSettings", "throwonerror"), int64_t{0});
    }
    if (!saveEngine_) {
        saveEngine_ = std::make_shared<ModuleAccessorBase>(modules, sink, connection, path("saveEngine"));
        modules.registerModule(saveEngine_);
    }
}

std::string RootModules::path(const std::string& module) const {
    // For the root id "mainframe", path("saveEngine") gives "/module/mainframe/saveEngine".
    return replaceParams(ReplaceParamMap("tab", rootId_), "/module/$tab$/" + module);
}

std::string RootModules::parameter(const std::string& module, const std::string& name) const {
    return path(module) + "/" + name;
}

}  // namespace kelvor
