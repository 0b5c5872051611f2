#pragma once

#include <memory>

#include "control/PllAdvisorSettings.hpp"
#include "module/DAQBaseImpl.hpp"
#include "module/ModuleParamAdvisorWave.hpp"

namespace kelvor::impl {

// The pllAdvisor's work. Its thread sleeps in the base's idle wait until a parameter is set, `execute` or a finish comes;
// a request moves the calculation through Tune (gain search), Response and Publish, one step per turn. Only
// the publishing of a requested search clears "calculate": a request that comes while the response to a
// coefficient change runs starts its search after that response.
//
// The base's `settingsMutex` guards the parameters and the copies between parameters and
// `settings_` (`settings_.state`, `settings_.firstExecuteDone` and `searchRequested_` are read and written only
// under it); the
// search and the response run on `settings_` without the lock, on fields only the module thread touches.
class PllAdvisorImpl : public DAQBaseImpl {
public:
    PllAdvisorImpl(ExceptionSink* sink, const ModuleServer& server, const ModuleFolders& folders);

    void execute() override;
    void trigger() override {}
    // Results are parameters: always new, never reset.
    std::pair<bool, bool> checkNewData(uint64_t& /*lastTimestamp*/) override { return {true, false}; }
    void setWaveProperties(DAQNodeTree&, const std::string&, const std::vector<qoWaveProperty>&) override {}
    void readSpecifics(DAQNodeTree& /*tree*/) override {}
    void runOnce() override;

private:
    using CalcState = control::PllAdvisorSettings::CalcState;

    // Under the lock: the parameters that start a calculation or a response.
    void copyTargetParameters();
    bool takeCoefficientChange();
    // Clears "calculate" only after a requested search.
    void publish(bool afterSearch);

    control::PllAdvisorSettings settings_;
    // The calculation under way began with a request, not with a coefficient change.
    bool searchRequested_ = false;

    std::shared_ptr<ModuleParamDouble> p_;
    std::shared_ptr<ModuleParamDouble> i_;
    std::shared_ptr<ModuleParamDouble> d_;
    std::shared_ptr<ModuleParamDouble> targetBandwidth_;
    std::shared_ptr<ModuleParamDouble> demodBandwidth_;
    std::shared_ptr<ModuleParamDouble> center_;
    std::shared_ptr<ModuleParamInt> order_;
    std::shared_ptr<ModuleParamDouble> rate_;
    std::shared_ptr<ModuleParamDouble> pllBandwidth_;
    std::shared_ptr<ModuleParamDouble> phaseMargin_;
    std::shared_ptr<ModuleParamDouble> phaseMarginFrequency_;
    std::shared_ptr<ModuleParamInt> calculate_;
    std::shared_ptr<ModuleParamInt> targetFail_;
    std::shared_ptr<ModuleParamAdvisorWave> bode_;
    std::shared_ptr<ModuleParamInt> mode_;
    std::shared_ptr<ModuleParamDouble> q_;
    std::shared_ptr<ModuleParamInt> stable_;
};

}  // namespace kelvor::impl
