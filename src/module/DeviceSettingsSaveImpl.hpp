#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "module/DAQBaseImpl.hpp"
#include "node/NodeTree.hpp"

namespace kelvor::impl {

// The deviceSettings module's work: one command per `execute`, on the module thread, which sleeps in the
// base's idle wait while it has none. The base's `settingsMutex` guards the parameters; `resultMutex_`
// guards the result tree.
class DeviceSettingsSaveImpl : public DAQBaseImpl {
public:
    DeviceSettingsSaveImpl(ExceptionSink* sink, const ModuleServer& server, std::string settingsFolder);

    void execute() override;
    void trigger() override {}
    std::pair<bool, bool> checkNewData(uint64_t& lastTimestamp) override;
    void setWaveProperties(DAQNodeTree&, const std::string&, const std::vector<qoWaveProperty>&) override {}
    void readSpecifics(DAQNodeTree& tree) override;
    void runOnce() override;

private:
    struct Command {
        std::string name;
        std::string id;
        std::string folder;
        // Without ".xml".
        std::string file;
    };

    void run(const Command& command);
    // Runs a command's step on a connected connection; its errors become "errortext" with the prefix of their
    // kind.
    void guarded(const std::function<void()>& step, const std::string& apiPrefix,
                 const std::string& otherPrefix);
    void readSettings(const Command& command);
    void saveSettings(const Command& command);
    void loadSettings(const Command& command);
    // The settings file; raises when the folder lies outside the settings folder.
    std::string settingsFile(const Command& command) const;
    void error(const std::string& message);
    void errorWithReason(const std::string& prefix, const std::string& reason);
    void setErrorText(const std::string& text);
    void completeCommand();

    const std::string settingsFolder_;
    std::mutex resultMutex_;
    DAQNodeTree results_;
    std::atomic<uint64_t> completed_{0};

    std::shared_ptr<ModuleParamString> device_;
    std::shared_ptr<ModuleParamInt> finishedParam_;
    std::shared_ptr<ModuleParamString> path_;
    std::shared_ptr<ModuleParamString> filename_;
    std::shared_ptr<ModuleParamString> command_;
    std::shared_ptr<ModuleParamInt> throwOnError_;
    std::shared_ptr<ModuleParamString> errorText_;
};

}  // namespace kelvor::impl
