#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "module/ModuleParam.hpp"

namespace kelvor {

class DAQNodeTree;
class ModuleRun;

// What the user is told when a module refuses a value of the page ("pidAdvisor/tf/closedloop").
inline std::string refusedModuleWriteMessage(const std::string& parameter, const std::string& reason) {
    return "The module refused the new value of " + parameter + ": " + reason;
}

// One measurement module of a session as the path subscription reaches it: its parameters are read and
// written by full path ("/module/0/deviceSettings/path"). The session's module accessors implement it.
class ModuleParameters {
public:
    virtual ~ModuleParameters() = default;

    // A value the module refuses is logged by the implementation and comes back as the text to tell the
    // user (refusedModuleWriteMessage); nothing when the module took it.
    virtual std::optional<std::string> set(const std::string& path, const std::string& value) = 0;
    virtual std::optional<std::string> set(const std::string& path, double value) = 0;
    virtual std::optional<std::string> set(const std::string& path, int64_t value) = 0;
    // Puts the module's current value of the path into the tree, keyed by removeModulePath of it.
    virtual void get(const std::string& path, DAQNodeTree& tree) = 0;
    // Appends the full paths of the parameters and results that changed since the last call; refreshes
    // getNodeTree.
    virtual void read(std::vector<std::string>& changedPaths) = 0;
    // The values the module corrected on its own since the last call, by full path, each with its reason;
    // none for a module that corrects nothing.
    virtual std::vector<ParameterCorrection> takeCorrections() { return {}; }
    // Parameters and results as the last read left them, keyed by removeModulePath.
    virtual DAQNodeTree& getNodeTree() = 0;
    virtual std::string removeModulePath(const std::string& path) const = 0;
};

// The modules of a session by module path (the text before the fourth "/" of a parameter path). The
// session's module container implements it.
class ModuleDirectory {
public:
    virtual ~ModuleDirectory() = default;

    // Null when no module is registered under the path.
    virtual std::shared_ptr<ModuleParameters> findModule(const std::string& modulePath) const = 0;
    // Drops the modules whose thread has stopped and returns the others in module path order.
    virtual std::vector<std::shared_ptr<ModuleParameters>> runningModules() = 0;
    // A new module of the kind the path's last segment names, registered under the path, for a figure to
    // drive. Raises QOAPIException when the path names no module or is taken; a directory that makes no
    // modules raises for every path.
    virtual std::shared_ptr<ModuleRun> createModuleRun(const std::string& modulePath);
    // Forgets the module registered under the path, so that an element made again with the same id (a page
    // rebuilt in the same session) can register its own. The caller has stopped it.
    virtual void releaseModuleRun(const std::string& /*modulePath*/) {}
};

}  // namespace kelvor
