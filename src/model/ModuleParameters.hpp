#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelvor {

class DAQNodeTree;
struct qoWaveProperty;

// One measurement module of a session as the path subscription reaches it: its parameters are read and
// written by full path ("/module/0/deviceSettings/path"). The session's module accessors implement it.
class ModuleParameters {
public:
    virtual ~ModuleParameters() = default;

    // Errors of the module are logged and dropped by the implementation.
    virtual void set(const std::string& path, const std::string& value) = 0;
    virtual void set(const std::string& path, double value) = 0;
    virtual void set(const std::string& path, int64_t value) = 0;
    // Puts the module's current value of the path into the tree, keyed by removeModulePath of it.
    virtual void get(const std::string& path, DAQNodeTree& tree) = 0;
    // Appends the full paths of the parameters and results that changed since the last call; refreshes
    // getNodeTree.
    virtual void read(std::vector<std::string>& changedPaths) = 0;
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
};

// A module that a figure owns and runs: its parameters, its thread, its runs, its results and its history's
// wave properties. The session's module accessors implement it; used under the session lock.
class ModuleControl : public ModuleParameters {
public:
    // Starts a run; true from then on until the run ends.
    virtual void execute() = 0;
    virtual void finish() = 0;
    virtual bool finished() = 0;
    // The current run's share done, 0 to 1.
    virtual double progress() = 0;
    virtual void save(const std::string& fileName) = 0;
    // An instrument node path the runs record; the module's refusal leaves the call.
    virtual void subscribe(const std::string& path) = 0;
    // "*" for every path.
    virtual void unsubscribe(const std::string& path) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool stopped() = 0;
    // Applies each record to the module's history by its id; errors are logged and dropped.
    virtual void setWaveProperties(const std::string& path, const std::vector<qoWaveProperty>& properties) = 0;
};

// Makes the modules that a page's figures own. The session's module container implements it.
class ModuleLauncher {
public:
    virtual ~ModuleLauncher() = default;

    // Creates the module that the path's last keyword names and registers it under the path;
    // QOAPIException for an unknown keyword or a path that is registered already.
    virtual std::shared_ptr<ModuleControl> openModule(const std::string& modulePath) = 0;
};

}  // namespace kelvor
