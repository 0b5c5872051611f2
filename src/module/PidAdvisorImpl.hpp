#pragma once

#include <memory>
#include <string>

#include "control/PidDeviceParams.hpp"
#include "control/PidParams.hpp"
#include "control/PidResponse.hpp"
#include "module/DAQBaseImpl.hpp"
#include "module/ModuleParamAdvisorWave.hpp"

namespace kelvor::impl {

// The pidAdvisor's work. Its thread sleeps in the base's idle wait until a parameter is set, `execute` or a
// finish comes (with "auto" on it also reads the instrument's settings once a wake-up cap); a request runs
// tuning (state 1), or advise (2) then the responses (3) and their publication (4); a failure or an
// interruption (5) clears "calculate" or "tune", whichever began the run. The responses that a parameter change
// starts on their own clear neither: a request that comes while they run is served after them.
//
// The base's `settingsMutex` guards the parameters, `params_`, `state_`, `request_`, `settingsRead_` and
// `settingsFault_`. The advise,
// response and tuning steps run without it on a copy of `params_` taken under it; `device_`, `deviceType_`,
// `kx2Family_` and `response_` belong to the module thread alone. Every step watches the base's
// parameter-set mark, which the thread clears before it starts one, and stops when a session sets a
// parameter. A set, or "tune" := 0, that comes as a tuning run ends, after its last look at the mark, stops the
// series all the same: it is logged as an interruption and clears "tune".
class PidAdvisorImpl : public DAQBaseImpl {
public:
    PidAdvisorImpl(ExceptionSink* sink, const ModuleServer& server, const ModuleFolders& folders);

    void execute() override;
    void trigger() override {}
    // Results are parameters: always new, never reset.
    std::pair<bool, bool> checkNewData(uint64_t& /*lastTimestamp*/) override { return {true, false}; }
    void setWaveProperties(DAQNodeTree&, const std::string&, const std::vector<qoWaveProperty>&) override {}
    void readSpecifics(DAQNodeTree& /*tree*/) override {}
    void runOnce() override;

private:
    enum class State : int64_t { Idle = 0, Tune = 1, Advise = 2, Response = 3, Publish = 4, Aborted = 5 };
    // What began the run under way: a client's request, or a parameter change.
    enum class Request { none, advise, tune };

    // Under the lock: parameters and the instrument's settings into params_; true when anything changed.
    bool readSettings();
    bool readInstrument(control::PidParams& read);
    // Module thread: the family's constants, looked up once the type node could be read.
    const control::DeviceParams& getDeviceParams(const std::string& device, const std::string& pidType);
    // Module thread, without the lock; false after a failure, which they log.
    bool advise();
    bool calculateResponse();
    bool tune();
    // Raises the last failed settings read's reason, so that no advice is made of settings never read.
    void refuseUnreadSettings();
    // Shows a failure's message on the page (none for an interruption); false.
    bool failed(const std::string& message);
    void setDemodulatorBandwidth(const control::PidParams& params, const std::string& device, int64_t index);
    // Under the lock.
    void transition();
    void publish();
    // Clears the flag of the request when it began the run under way.
    void clearRequest(Request request);
    control::PidParams snapshot(std::string& device, int64_t& index);

    State state_ = State::Idle;
    Request request_ = Request::none;
    bool settingsRead_ = false;
    control::PidParams params_;
    control::DeviceParams device_;
    std::string deviceType_;
    bool kx2Family_ = false;
    control::PidResponse response_;
    // Why the last read of the instrument's settings failed; empty after one that succeeded.
    std::string settingsFault_;

    std::shared_ptr<ModuleParamInt> tfInput_;
    std::shared_ptr<ModuleParamInt> tfOutput_;
    std::shared_ptr<ModuleParamInt> tfClosedLoop_;
    std::shared_ptr<ModuleParamString> pidType_;
    std::shared_ptr<ModuleParamDouble> p_;
    std::shared_ptr<ModuleParamDouble> i_;
    std::shared_ptr<ModuleParamDouble> d_;
    std::shared_ptr<ModuleParamDouble> dLimitTimeConstant_;
    std::shared_ptr<ModuleParamDouble> rate_;
    std::shared_ptr<ModuleParamInt> mode_;
    std::shared_ptr<ModuleParamDouble> targetBw_;
    std::shared_ptr<ModuleParamInt> autoBw_;
    std::shared_ptr<ModuleParamInt> dutSource_;
    std::shared_ptr<ModuleParamDouble> dutDelay_;
    std::shared_ptr<ModuleParamDouble> dutGain_;
    std::shared_ptr<ModuleParamDouble> dutBw_;
    std::shared_ptr<ModuleParamDouble> dutFCenter_;
    std::shared_ptr<ModuleParamDouble> dutDamping_;
    std::shared_ptr<ModuleParamDouble> dutQ_;
    std::shared_ptr<ModuleParamDouble> freqStart_;
    std::shared_ptr<ModuleParamDouble> freqStop_;
    std::shared_ptr<ModuleParamDouble> timeStart_;
    std::shared_ptr<ModuleParamDouble> timeStop_;
    std::shared_ptr<ModuleParamDouble> bw_;
    std::shared_ptr<ModuleParamInt> targetFail_;
    std::shared_ptr<ModuleParamAdvisorWave> bode_;
    std::shared_ptr<ModuleParamAdvisorWave> impulse_;
    std::shared_ptr<ModuleParamAdvisorWave> step_;
    std::shared_ptr<ModuleParamDouble> pm_;
    std::shared_ptr<ModuleParamDouble> pmFreq_;
    std::shared_ptr<ModuleParamInt> stable_;
    std::shared_ptr<ModuleParamInt> auto_;
    std::shared_ptr<ModuleParamInt> calculate_;
    std::shared_ptr<ModuleParamInt> tune_;
    std::shared_ptr<ModuleParamString> deviceName_;
    std::shared_ptr<ModuleParamInt> index_;
    std::shared_ptr<ModuleParamInt> advancedMode_;
    // Why the last calculation, tuning run or settings read failed; empty once results are published.
    std::shared_ptr<ModuleParamString> error_;
};

}  // namespace kelvor::impl
