#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "base/QOBase.hpp"
#include "module/FileFormatProperties.hpp"

namespace kelvor {

class DAQNodeTree;
class ExceptionSink;

namespace impl {
class DAQBaseImpl;
}

// Where a module reaches its data server: each module opens a connection of its own.
struct ModuleServer {
    std::string host;
    uint16_t port = 0;
    int32_t apiLevel = 0;
};

// The handle of a measurement module: a threaded component whose parameters live below its name
// ("deviceSettings/command"). `execute` hands the module's task to its thread; when the task ends the
// parameter "finished" reads 1. Unknown parameters raise QOAPIException.
class DAQBase : public QOBase {
public:
    void execute();
    bool finished() const;
    void finish();
    double progress() const;
    // Why the last task failed; empty after a task that succeeded.
    std::string lastError() const;
    void subscribe(const std::string& path);
    void unsubscribe(const std::string& path);
    void set(const std::string& path, double value);
    void set(const std::string& path, int64_t value);
    void set(const std::string& path, const std::string& value);
    // Puts the parameter (or every parameter below the path) into the tree, keyed by its path below the
    // module ("/finished").
    void get(const std::string& path, DAQNodeTree& tree);
    void save(const std::string& fileName, const FileFormatProperties& format);
    // Fills the tree with the module's parameters (the least module has no other results).
    void read(DAQNodeTree& tree, bool flat);
    // (new data, forced); advances the caller's time stamp to the module's.
    std::pair<bool, bool> checkNewData(uint64_t& timeStamp);

    void onThreadStart() override;
    void runOnce() override;

    impl::DAQBaseImpl& implementation() const;

protected:
    explicit DAQBase(std::shared_ptr<impl::DAQBaseImpl> implementation);
};

}  // namespace kelvor
