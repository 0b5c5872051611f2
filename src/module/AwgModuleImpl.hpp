#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "module/DAQBaseImpl.hpp"
#include "module/SessionDevice.hpp"

namespace kelvor::impl {

// The AWG module's work. `settingsMutex` (the base's) guards the parameters, `settings_` and
// `paramsTransferred_`; `action_` belongs to the module thread. The module thread sleeps in the
// base's idle wait while it has nothing to do.
class AwgModuleImpl : public DAQBaseImpl {
public:
    enum class SourceType_t { FILE = 0, STRING = 1 };

    AwgModuleImpl(ExceptionSink* sink, const ModuleServer& server, ModuleFolders folders,
                  std::shared_ptr<const SessionDevice> sessionDevice);

    void execute() override;
    void trigger() override {}
    std::pair<bool, bool> checkNewData(uint64_t& /*lastTimestamp*/) override { return {true, false}; }
    void setWaveProperties(DAQNodeTree&, const std::string&, const std::vector<qoWaveProperty>&) override {}
    void readSpecifics(DAQNodeTree& /*tree*/) override {}
    void runOnce() override;

    // One compile of the settings taken last; true on success.
    bool compile(SourceType_t type);
    // One upload of the image named by the settings taken last; true on success.
    bool uploadElf();

private:
    enum Action : int32_t { idle = 0, upload = 1, compileFile = 2, compileString = 3, failed = 4 };
    // The parameters as an action reads them, copied by `transferModuleParams`.
    struct ModuleSettings {
        std::string directory;
        std::string elfFile;
        std::string deviceName;
        std::string sourceFileName;
        std::string sourceText;
        std::string waveList;
        int64_t index = 0;
    };

    // Under settingsMutex.
    void transferModuleParams();
    bool requestPending() const;
    void chooseNextAction();
    ModuleSettings takenSettings() const;
    static std::string moduleFolder(const ModuleSettings& settings);
    // The module folder of the settings, or a refusal when the directory leaves the data folder.
    std::string checkedModuleFolder(const ModuleSettings& settings) const;
    void runAction();
    bool compileChecked(SourceType_t type, const ModuleSettings& settings);
    void uploadChecked(const ModuleSettings& settings);
    void setStatus(int64_t compilerStatus, const std::string& text);
    void setInt(ModuleParamInt& parameter, int64_t value);

    const std::string dataFolder_;
    const std::shared_ptr<const SessionDevice> sessionDevice_;
    int32_t action_ = idle;
    bool paramsTransferred_ = false;
    ModuleSettings settings_;

    std::shared_ptr<ModuleParamString> sourceFile_;
    std::shared_ptr<ModuleParamString> sourceString_;
    std::shared_ptr<ModuleParamString> waveforms_;
    std::shared_ptr<ModuleParamString> statusString_;
    std::shared_ptr<ModuleParamInt> compilerStatus_;
    std::shared_ptr<ModuleParamInt> compilerStart_;
    std::shared_ptr<ModuleParamString> device_;
    std::shared_ptr<ModuleParamString> directory_;
    std::shared_ptr<ModuleParamString> elfFile_;
    std::shared_ptr<ModuleParamInt> elfUpload_;
    std::shared_ptr<ModuleParamInt> elfStatus_;
    std::shared_ptr<ModuleParamInt> elfChecksum_;
    std::shared_ptr<ModuleParamInt> index_;
};

}  // namespace kelvor::impl
