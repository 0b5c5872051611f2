#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "impedance/ImpedanceCalibration.hpp"
#include "impedance/ImpedanceSettings.hpp"
#include "module/DAQBaseImpl.hpp"
#include "module/DAQSweeper.hpp"
#include "module/ModuleParam.hpp"

namespace kelvor {

// The impedance module's parameters, in the order they are registered.
struct ImpedanceParameters {
    std::shared_ptr<ModuleParamString> directory;
    std::shared_ptr<ModuleParamInt> calibrate = std::make_shared<ModuleParamInt>("calibrate", 0);
    std::shared_ptr<ModuleParamString> device = std::make_shared<ModuleParamString>("device", "");
    std::shared_ptr<ModuleParamInt> step = std::make_shared<ModuleParamInt>("step", 0);
    std::shared_ptr<ModuleParamInt> mode = std::make_shared<ModuleParamInt>("mode", 0);
    std::shared_ptr<ModuleParamInt> status = std::make_shared<ModuleParamInt>("status", 0);
    std::shared_ptr<ModuleParamDouble> shortOffset = std::make_shared<ModuleParamDouble>("short/offset", 0.0);
    std::array<std::shared_ptr<ModuleParamDouble>, 4> loadR{
        std::make_shared<ModuleParamDouble>("loads/0/r", 10.0),
        std::make_shared<ModuleParamDouble>("loads/1/r", 100000.0),
        std::make_shared<ModuleParamDouble>("loads/2/r", 1000.0),
        std::make_shared<ModuleParamDouble>("loads/3/r", 1000000.0)};
    std::array<std::shared_ptr<ModuleParamDouble>, 4> loadC{
        std::make_shared<ModuleParamDouble>("loads/0/c", 0.0),
        std::make_shared<ModuleParamDouble>("loads/1/c", 6.57e-15),
        std::make_shared<ModuleParamDouble>("loads/2/c", 6.57e-15),
        std::make_shared<ModuleParamDouble>("loads/3/c", 6.57e-15)};
    std::shared_ptr<ModuleParamDouble> freqStart = std::make_shared<ModuleParamDouble>("freq/start", 0.0);
    std::shared_ptr<ModuleParamDouble> freqStop = std::make_shared<ModuleParamDouble>("freq/stop", 0.0);
    std::shared_ptr<ModuleParamInt> sampleCount = std::make_shared<ModuleParamInt>("freq/samplecount", 201);
    std::shared_ptr<ModuleParamInt> expectedStatus = std::make_shared<ModuleParamInt>("expectedstatus", 0);
    std::shared_ptr<ModuleParamString> message = std::make_shared<ModuleParamString>("message", "");
    std::shared_ptr<ModuleParamString> comment = std::make_shared<ModuleParamString>("comment", "");
    std::shared_ptr<ModuleParamInt> validation = std::make_shared<ModuleParamInt>("validation", 1);
    std::shared_ptr<ModuleParamInt> toDevice = std::make_shared<ModuleParamInt>("todevice", 0);
    std::shared_ptr<ModuleParamDouble> progress = std::make_shared<ModuleParamDouble>("progress", 0.0);
};

namespace impl {

// The impedance module. Sessions set parameters and read them back; the module thread copies them while
// idle and runs the calibration steps and the transfer outside the settings lock, watching the base's
// flag of parameter sets to stop early.
//
// `settingsMutex` guards the parameters, `settings_`, `calibrationState_`, `paramsTransferredOnce_`,
// `messages_`, the condition lists, `deviceType_` and `boardRevision_` while the module thread is idle.
// During a step or a transfer (states 1, 3, 5) the module thread alone writes `settings_`' instrument
// fields, `traces_`, `currentInputRange_`, `voltageInputRange_` and `savedAmplitude_`, and takes the
// lock only to write parameters and messages. `progress_` is atomic for the facade's reads.
class ImpedanceModuleImpl : public DAQBaseImpl {
public:
    ImpedanceModuleImpl(ExceptionSink* sink, const ModuleServer& server, const ModuleFolders& folders);
    ~ImpedanceModuleImpl() override;

    void execute() override;
    void trigger() override {}
    std::pair<bool, bool> checkNewData(uint64_t& /*lastTimestamp*/) override { return {true, false}; }
    void setWaveProperties(DAQNodeTree& /*tree*/, const std::string& /*path*/,
                           const std::vector<qoWaveProperty>& /*properties*/) override {}
    void readSpecifics(DAQNodeTree& /*tree*/) override {}
    double progress() const override { return progress_; }
    void onThreadStart() override;
    void runOnce() override;

private:
    enum CalibrationState : int64_t {
        idle = 0,
        internalStepDue = 1,
        internalStepDone = 2,
        userStepDue = 3,
        userStepDone = 4,
        transferDue = 5,
        transferDone = 6,
        failed = 7,
    };

    // Under settingsMutex.
    bool transferModuleParams();
    void buildConditionTables();
    void setFamilyFrequencyRange();
    void actOnState();
    void updateMessage(bool withProgress);
    void addMessage(int32_t level, const std::string& text);

    // Module thread, without the settings lock.
    // The instrument settings a step changes, to be put back when it fails.
    struct InstrumentSetup {
        std::vector<std::pair<std::string, int64_t>> integers;
        std::vector<std::pair<std::string, double>> numbers;
    };
    InstrumentSetup readInstrumentSetup();
    void restoreInstrumentSetup(const InstrumentSetup& setup);
    void prepareStep(bool internal);
    bool calibrate(uint64_t step);
    void runStepSweeps(uint64_t step);
    void configureSweeper();
    void waitForSweep(double base, double sweeps);
    // Raises when the sweep result lacks a signal or points: substitutes would be stored as if measured.
    void storeSweep(uint64_t step, std::size_t index, bool twoTerminal, double drive);
    void validateTrace(const std::vector<double>& grid, const std::vector<double>& realz,
                       const std::vector<double>& imagz, const StandardPair& reference,
                       const std::vector<uint64_t>& flags, bool twoTerminal);
    double setRanges(const CalibCondition& condition, double resistance);
    bool transferToDevice();
    void sendCalibration(const std::vector<uint8_t>& bytes, const std::string& node);
    const std::vector<CalibCondition>& activeConditions() const;
    std::string devicePath(const std::string& relative) const { return "/" + settings_.device + relative; }
    std::string amplitudePath() const;

    ImpedanceParameters params_;
    int64_t calibrationState_ = idle;
    bool paramsTransferredOnce_ = false;
    std::vector<CalibCondition> internalConditions_;
    std::vector<CalibCondition> userConditions_;
    std::string deviceType_;
    std::string boardRevision_;
    MessageList messages_;
    ImpedanceSettings settings_;
    CalibTraces traces_;
    std::atomic<double> progress_{0.0};
    float currentInputRange_ = 0.0F;
    float voltageInputRange_ = 0.0F;
    double savedAmplitude_ = 0.0;
    DAQSweeper sweeper_;
};

}  // namespace impl
}  // namespace kelvor
