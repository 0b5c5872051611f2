/*
 * Advises, simulates and tunes a PID loop as a state machine that runOnce() steps on the module
 * thread. The slow work starts from a snapshot of the settings and does not hold the settings lock
 * throughout; its outcome then moves the state on under that lock. Advice leads to a response
 * calculation and that to publishing, while a successful tuning run returns to idle and starts
 * again as long as the tune parameter is still 1. readSettings() copies parameters and instrument
 * nodes into params_, the source of the snapshots. A failed step ends in the aborted state, which
 * clears the request.
 */
#include "module/PidAdvisorImpl.hpp"

#include <cmath>
#include <initializer_list>
#include <limits>
#include <stdexcept>

#include "base/Logging.hpp"
#include "control/Constants.hpp"
#include "control/DelayedLoop.hpp"
#include "control/DemodulatorFactor.hpp"
#include "control/NelderMead.hpp"
#include "control/PidFitter.hpp"
#include "control/PidLoopModel.hpp"
#include "control/QOInterruptException.hpp"
#include "module/PidTuner.hpp"
#include "module/SettingCopy.hpp"
#include "node/NodeTree.hpp"

namespace kelvor::impl {

namespace {

constexpr int64_t kRequested = 1;
// Absolute, so that a rounding difference in a time constant read back does not count as a changed
// model.
constexpr double kTimeConstantTolerance = 1e-15;
// The demodulator filter that auto-bandwidth sets passes five times the target, at most 1 MHz.
constexpr double kDemodBandwidthFactor = 5.0;
constexpr double kMaxDemodBandwidth = 1e6;
// Selections up to this one are a demodulator's outputs.
constexpr int64_t kLastDemodulatedInput = 3;
constexpr const char* kPllType = "pll";

constexpr const char* kTuningInterrupted = "PID Advisor: tuning interrupted";
constexpr const char* kTuningAborted = "PID Advisor: calculation was incomplete - tuning aborted";

// Logs the failure that is being handled and returns what the page is told of it: nothing for an
// interruption, which the user caused.
std::string logFailure(const char* what, bool tuning) {
    try {
        // Rethrows the exception being handled to sort it by type, so this may be called from a
        // catch block alone; without an active exception it would end the program.
        throw;
    } catch (const control::QOInterruptException&) {
        QO_LOG(logging::debug) << (tuning ? kTuningInterrupted : "PID Advisor: calculation interrupted");
        return {};
    } catch (const std::exception& error) {
        if (tuning) {
            QO_LOG(logging::warning) << kTuningAborted;
            // The warning's text is the one users know; the reason goes beside it.
            QO_LOG(logging::debug) << "PID Advisor: the tuning ended on: " << error.what();
            return std::string(kTuningAborted) + ". " + error.what();
        }
        QO_LOG(logging::warning) << what << ". " << error.what();
        return std::string(what) + ". " + error.what();
    } catch (...) {
        QO_LOG(logging::warning) << (tuning ? kTuningAborted : what);
        return tuning ? kTuningAborted : what;
    }
}

constexpr const char* kNoResult = "PID Advisor: calculation was incomplete - no result produced";

// Cuts at the first NUL, so that whatever follows the terminator does not become part of the text;
// without a NUL the whole of it stays.
std::string textOf(const std::vector<unsigned char>& bytes) {
    std::string text(bytes.begin(), bytes.end());
    text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
    return text;
}

}  // namespace

PidAdvisorImpl::PidAdvisorImpl(ExceptionSink* sink, const ModuleServer& server, const ModuleFolders& folders)
    : DAQBaseImpl("pidAdvisor", sink, server, folders, NORMAL),
      tfInput_(std::make_shared<ModuleParamInt>("tf/input", 1)),
      tfOutput_(std::make_shared<ModuleParamInt>("tf/output", 1)),
      tfClosedLoop_(std::make_shared<ModuleParamInt>("tf/closedloop", 1)),
      pidType_(std::make_shared<ModuleParamString>("pid/type", "pid")),
      p_(std::make_shared<ModuleParamDouble>("pid/p", 0.0)),
      i_(std::make_shared<ModuleParamDouble>("pid/i", 0.0)),
      d_(std::make_shared<ModuleParamDouble>("pid/d", 0.0)),
      dLimitTimeConstant_(std::make_shared<ModuleParamDouble>("pid/dlimittimeconstant", 0.0)),
      rate_(std::make_shared<ModuleParamDouble>("pid/rate", 14060000.0)),
      mode_(std::make_shared<ModuleParamInt>("pid/mode", 3)),
      targetBw_(std::make_shared<ModuleParamDouble>("pid/targetbw", 10000.0)),
      autoBw_(std::make_shared<ModuleParamInt>("pid/autobw", 1)),
      dutSource_(std::make_shared<ModuleParamInt>("dut/source", 0)),
      dutDelay_(std::make_shared<ModuleParamDouble>("dut/delay", 0.0)),
      dutGain_(std::make_shared<ModuleParamDouble>("dut/gain", 1.0)),
      dutBw_(std::make_shared<ModuleParamDouble>("dut/bw", 1000.0)),
      dutFCenter_(std::make_shared<ModuleParamDouble>("dut/fcenter", 100000.0)),
      dutDamping_(std::make_shared<ModuleParamDouble>("dut/damping", 0.707)),
      dutQ_(std::make_shared<ModuleParamDouble>("dut/q", 10.0)),
      freqStart_(std::make_shared<ModuleParamDouble>("display/freqstart", 0.01)),
      freqStop_(std::make_shared<ModuleParamDouble>("display/freqstop", 10000.0)),
      timeStart_(std::make_shared<ModuleParamDouble>("display/timestart", 0.0)),
      timeStop_(std::make_shared<ModuleParamDouble>("display/timestop", 60.0)),
      bw_(std::make_shared<ModuleParamDouble>("bw", 0.0)),
      targetFail_(std::make_shared<ModuleParamInt>("targetfail", 0)),
      bode_(std::make_shared<ModuleParamAdvisorWave>("bode")),
      impulse_(std::make_shared<ModuleParamAdvisorWave>("impulse")),
      step_(std::make_shared<ModuleParamAdvisorWave>("step")),
      pm_(std::make_shared<ModuleParamDouble>("pm", 0.0)),
      pmFreq_(std::make_shared<ModuleParamDouble>("pmfreq", 0.0)),
      stable_(std::make_shared<ModuleParamInt>("stable", 0)),
      auto_(std::make_shared<ModuleParamInt>("auto", 1)),
      calculate_(std::make_shared<ModuleParamInt>("calculate", 0)),
      tune_(std::make_shared<ModuleParamInt>("tune", 0)),
      deviceName_(std::make_shared<ModuleParamString>("device", "")),
      index_(std::make_shared<ModuleParamInt>("index", 0)),
      advancedMode_(std::make_shared<ModuleParamInt>("advancedmode", 0)),
      error_(std::make_shared<ModuleParamString>("error", "")) {
    // Registration is separate from creation: a parameter made above but absent from this list
    // would not reach addParam().
    for (const ModuleParamPtr& parameter : std::initializer_list<ModuleParamPtr>{
             tfInput_,  tfOutput_,  tfClosedLoop_, pidType_,   p_,         i_,         d_,
             dLimitTimeConstant_, rate_, mode_,  targetBw_,  autoBw_,    dutSource_, dutDelay_,
             dutGain_,  dutBw_,     dutFCenter_,  dutDamping_, dutQ_,     freqStart_, freqStop_,
             timeStart_, timeStop_, bw_,          targetFail_, bode_,     impulse_,   step_,
             pm_,       pmFreq_,    stable_,      auto_,      calculate_, tune_,      deviceName_,
             index_,    advancedMode_, error_}) {
        addParam(parameter);
    }
}

void PidAdvisorImpl::execute() {
    std::lock_guard lock(settingsMutex);
    // The first start reads the settings here and drops the result, so that runOnce() later
    // compares with these values and does not take the initial ones for a change.
    if (!settingsRead_) {
        readSettings();
        settingsRead_ = true;
    }
    setFinished(false);
    wakeModuleThread();
}

void PidAdvisorImpl::runOnce() {
    serveFinishRequest();
    State state = State::Idle;
    {
        std::lock_guard lock(settingsMutex);
        // A finished module idles but leaves state_ as it is here, so the pending step is not lost
        // by the pause.
        state = finished() ? State::Idle : state_;
    }
    bool succeeded = true;
    switch (state) {
        case State::Tune:
            succeeded = tune();
            break;
        case State::Advise:
            succeeded = advise();
            break;
        case State::Response:
            succeeded = calculateResponse();
            break;
        default:
            waitForWork();
    }
    if (!finished()) {
        std::lock_guard lock(settingsMutex);
        // The outcome counts when state_ is still the one the work began with. The table is
        // indexed by the numeric value of State, so it depends on the order of the enumerators: a
        // tuning run goes back to Idle, advice goes on to Response, a response to Publish.
        if (state == state_ && state != State::Idle) {
            const State next[] = {State::Idle, State::Idle, State::Response, State::Publish};
            state_ = succeeded ? next[static_cast<int64_t>(state)] : State::Aborted;
        }
        transition();
    }
    // The module keeps no data of its own: a save gets an empty tree.
    serveSaveRequest(DAQNodeTree());
}

// Called with the settings lock held. In Idle a tuning request goes before a calculation request,
// and both before the automatic response to changed settings.
void PidAdvisorImpl::transition() {
    switch (state_) {
        case State::Idle:
            // A stop that came as a tuning run ended, after the run's last look at the mark, ends the series
            // as one that came during the run does.
            if (request_ == Request::tune && tune_->getValue() != kRequested) {
                QO_LOG(logging::debug) << kTuningInterrupted;
                clearRequest(Request::tune);
            }
            if (tune_->getValue() == kRequested) {
                readSettings();
                // Acknowledged after the read, so that the mark the work polls stands for sets
                // that came later than the settings it uses.
                acknowledgeParameterSets();
                request_ = Request::tune;
                state_ = State::Tune;
            } else if (calculate_->getValue() == kRequested) {
                readSettings();
                acknowledgeParameterSets();
                request_ = Request::advise;
                state_ = State::Advise;
            } else if (calculate_->getValue() == 0 && tune_->getValue() == 0 && auto_->getValue() != 0 &&
                       readSettings()) {
                // readSettings() stands last in the condition because it queries the instrument
                // and updates params_: it runs there when both requests are 0 and "auto" is on. A
                // value such as 2 in "calculate" starts nothing and holds the automatic response
                // back too.
                acknowledgeParameterSets();
                QO_LOG(logging::debug) << "Detected advisor parameter change. Will calculate frequency response.";
                request_ = Request::none;
                state_ = State::Response;
            }
            break;
        case State::Publish:
            publish();
            clearRequest(Request::advise);
            state_ = State::Idle;
            break;
        case State::Aborted:
            clearRequest(request_);
            state_ = State::Idle;
            break;
        default:
            break;
    }
}

void PidAdvisorImpl::clearRequest(Request request) {
    // Clears a request if it is the one being served. A response started by a settings change has
    // Request::none, so a "calculate" set while it ran stays 1 after publish() and is served from
    // Idle.
    if (request_ != request) {
        return;
    }
    if (request == Request::advise) {
        calculate_->setInt(0);
    } else if (request == Request::tune) {
        tune_->setInt(0);
    }
    request_ = Request::none;
}

bool PidAdvisorImpl::readSettings() {
    control::PidParams& s = params_;
    bool changed = false;
    // Joined with |= because a short-circuiting || would stop copying at the first difference and
    // leave the later settings stale.
    changed |= copyValue(s.tfInput, tfInput_->getValue());
    changed |= copyValue(s.tfOutput, tfOutput_->getValue());
    changed |= copyValue(s.tfClosedLoop, tfClosedLoop_->getValue());
    changed |= copyValue(s.pidType, pidType_->getValue());
    changed |= copyValue(s.mode, mode_->getValue());
    changed |= copyValue(s.targetBw, targetBw_->getValue());
    changed |= copyValue(s.autoBw, autoBw_->getValue());
    changed |= copyValue(s.dutSource, dutSource_->getValue());
    changed |= copyValue(s.dutDelay, dutDelay_->getValue());
    changed |= copyValue(s.dutGain, dutGain_->getValue());
    changed |= copyValue(s.dutBw, dutBw_->getValue());
    changed |= copyValue(s.dutFCenter, dutFCenter_->getValue());
    changed |= copyValue(s.dutDamping, dutDamping_->getValue());
    changed |= copyValue(s.dutQ, dutQ_->getValue());
    changed |= copyValue(s.freqStart, freqStart_->getValue());
    changed |= copyValue(s.freqStop, freqStop_->getValue());
    changed |= copyValue(s.timeStart, timeStart_->getValue());
    changed |= copyValue(s.timeStop, timeStop_->getValue());
    changed |= copyValue(s.advancedMode, advancedMode_->getValue());
    changed |= readInstrument(s);
    // Stays set until an advise() succeeds, so a change that led to a response alone is still
    // known to the next fit.
    s.modelChanged = s.modelChanged || changed;
    // Gains are kept apart from the model: changing them asks for a new response but does not mark
    // the model as changed.
    bool gains = false;
    gains |= copyValue(s.p, p_->getValue());
    gains |= copyValue(s.i, i_->getValue());
    gains |= copyValue(s.d, d_->getValue());
    gains |= copyValue(s.dLimitTimeConstant, dLimitTimeConstant_->getValue());
    gains |= copyValue(s.rate, rate_->getValue());
    return changed || gains;
}

// Reads the nodes into locals and assigns them to the settings after the last read, so a failure
// halfway leaves the previous set whole rather than a mix of two. The result can still be true
// then, if a node read before the failure differed.
bool PidAdvisorImpl::readInstrument(control::PidParams& s) {
    const std::string root = "/" + deviceName_->getValue() + "/";
    const std::string index = std::to_string(index_->getValue());
    bool changed = false;
    // The node being read, for the message of a failure.
    std::string reading;
    const auto readInt = [&](const std::string& path) {
        reading = path;
        return connection.getInt(path);
    };
    const auto readDouble = [&](const std::string& path) {
        reading = path;
        return connection.getDouble(path);
    };
    try {
        if (control::equalsIgnoringCase(s.pidType, kPllType)) {
            const std::string pll = root + "plls/" + index + "/";
            // A PLL has fixed selections: input signal 3, channel 0, output 0 and scaling 1.
            // Comparing with them makes a switch from a PID loop with other selections count as a
            // change.
            changed |= s.inputSignal != 3 || s.outputSignal != 0 || s.inputChannel != 0;
            const int64_t harmonic = readInt(pll + "harmonic");
            changed |= harmonic != s.harmonic;
            const double tc = readDouble(pll + "timeconstant");
            changed |= std::fabs(s.demodTimeConstant - tc) > kTimeConstantTolerance;
            const int64_t order = readInt(pll + "order");
            changed |= order != s.demodOrder || s.inputScaling != 1.0;
            const bool autoTc = readInt(pll + "autotimeconstant") != 0;
            changed |= s.autoTimeConstant != autoTc;
            s.inputSignal = 3;
            s.inputChannel = 0;
            s.outputSignal = 0;
            s.harmonic = harmonic;
            s.demodTimeConstant = tc;
            s.demodOrder = order;
            s.inputScaling = 1.0;
            s.autoTimeConstant = autoTc;
            return changed;
        }
        const std::string pid = root + "pids/" + index + "/";
        const int64_t input = readInt(pid + "input");
        changed |= input != s.inputSignal;
        const int64_t output = readInt(pid + "output");
        changed |= output != s.outputSignal;
        const int64_t channel = readInt(pid + "inputchannel");
        changed |= channel != s.inputChannel;
        const std::string demod = root + "demods/" + std::to_string(channel) + "/";
        const int64_t harmonic = readInt(demod + "harmonic");
        changed |= harmonic != s.harmonic;
        const double tc = readDouble(demod + "timeconstant");
        changed |= std::fabs(s.demodTimeConstant - tc) > kTimeConstantTolerance;
        const int64_t order = readInt(demod + "order");
        changed |= order != s.demodOrder;
        double scaling = 1.0;
        if (device_.inputScalingApplies) {
            // The selection counts the signal inputs first, then the current inputs: with 2 of the
            // former and 1 of the latter, 1 reads sigins/1 and 2 reads currins/0. From 3 on the
            // scaling stays 1.
            const int64_t select = readInt(demod + "adcselect");
            if (select < device_.signalInputCount) {
                scaling = readDouble(root + "sigins/" + std::to_string(select) + "/scaling");
            } else if (select - device_.signalInputCount < device_.currentInputCount) {
                scaling = readDouble(root + "currins/" +
                                               std::to_string(select - device_.signalInputCount) + "/scaling");
            }
        }
        // autoTimeConstant is true here if the previous read was of a PLL that had it on; this
        // branch turns it off, which is a change.
        changed |= s.autoTimeConstant || s.inputScaling != scaling;
        s.inputSignal = input;
        s.inputChannel = channel;
        s.outputSignal = output;
        s.harmonic = harmonic;
        s.demodTimeConstant = tc;
        s.demodOrder = order;
        s.inputScaling = scaling;
        s.autoTimeConstant = false;
        settingsFault_.clear();
    } catch (const QOException& error) {
        QO_LOG(logging::warning) << "Could not access device in PID advisor.";
        // The advice and responses would be of settings the instrument does not have: say which read failed.
        settingsFault_ = "Could not access device in PID advisor: " + reading + ": " + error.what();
        error_->setString(settingsFault_);
    }
    return changed;
}

// Looks the device type up while deviceType_ is empty and returns the stored answer afterwards,
// whatever device or loop type is passed. To look up another device, deviceType_ has to be emptied
// first. The instrument is queried before the settings lock is taken, which guards the store
// alone.
const control::DeviceParams& PidAdvisorImpl::getDeviceParams(const std::string& device, const std::string& pidType) {
    if (deviceType_.empty()) {
        std::vector<unsigned char> bytes;
        connection.getByte("/" + device + "/features/devtype", bytes);
        deviceType_ = textOf(bytes);
        if (control::startsWithIgnoringCase(deviceType_, "KX2") && control::equalsIgnoringCase(pidType, kPllType)) {
            deviceType_ = control::kKx2PllType;
        }
        control::DeviceParams found = device_;
        try {
            found.setDeviceType(deviceType_);
        } catch (...) {
            std::lock_guard lock(settingsMutex);
            device_.deviceType = deviceType_;
            throw;
        }
        std::lock_guard lock(settingsMutex);
        device_ = found;
        kx2Family_ = control::startsWithIgnoringCase(deviceType_, "KX2");
    }
    return device_;
}

// Copies device, index and settings under one lock, so that long calculations work on values that
// belong together while parameters may be set.
control::PidParams PidAdvisorImpl::snapshot(std::string& device, int64_t& index) {
    std::lock_guard lock(settingsMutex);
    device = deviceName_->getValue();
    index = index_->getValue();
    return params_;
}

void PidAdvisorImpl::setDemodulatorBandwidth(const control::PidParams& params, const std::string& device,
                                             int64_t index) {
    // A target of 10 kHz gives 50 kHz; one of 300 kHz would give 1.5 MHz and is held to 1 MHz, as
    // is an infinite one.
    const double bandwidth = params.targetBw == control::inf
                                 ? kMaxDemodBandwidth
                                 : std::min(kDemodBandwidthFactor * params.targetBw, kMaxDemodBandwidth);
    const double tc = control::convertTcBw3dB(params.demodOrder, bandwidth);
    const std::string node = control::equalsIgnoringCase(deviceType_, control::kKx2PllType)
                                 ? "/" + device + "/plls/" + std::to_string(index) + "/timeconstant"
                                 : "/" + device + "/demods/" + std::to_string(params.inputChannel) + "/timeconstant";
    if (kx2Family_) {
        connection.setDouble(node, tc);
        connection.echoDevice(device);
    } else {
        connection.syncSetDouble(node, tc);
    }
    // The instrument's own value goes into params_, not the one asked for: the model then uses the
    // filter as it is set, and the next readSettings() finds the node equal and sees no change.
    const double set = connection.getDouble(node);
    std::lock_guard lock(settingsMutex);
    params_.demodTimeConstant = set;
}

// Sets the demodulator filter if asked to, fits the gains, then takes the controller rate from the
// closed-loop bandwidth of the fitted model. An exception on the way leads to false and so to the
// aborted state.
bool PidAdvisorImpl::advise() {
    QO_LOG(logging::status) << "PID Advisor advise ...";
    try {
        std::string device;
        int64_t index = 0;
        control::PidParams params = snapshot(device, index);
        refuseUnreadSettings();
        // The family decides which filter the first step sets: look it up before.
        const control::DeviceParams deviceParams = getDeviceParams(device, params.pidType);
        if (params.autoBw != 0 && params.inputSignal <= kLastDemodulatedInput) {
            setDemodulatorBandwidth(params, device, index);
            // The new time constant was stored in params_, not in this copy, so the snapshot is
            // taken again before the fit.
            params = snapshot(device, index);
        }
        const control::PidParams fitted = control::fitGains(deviceParams, params, parametersSetMark());
        const control::PidModel model(deviceParams, fitted);
        const double rate = control::pidRateFor(
            deviceParams, control::delayedClosedLoopBandwidth(model.forwardPath(), model.feedbackPath(), true));
        std::lock_guard lock(settingsMutex);
        const std::shared_ptr<ModuleParamDouble> gains[] = {p_, i_, d_, dLimitTimeConstant_};
        const double values[] = {fitted.p, fitted.i, fitted.d, fitted.dLimitTimeConstant};
        for (size_t k = 0; k < std::size(control::kModeBits); ++k) {
            // The arrays gains, values and kModeBits run in the same order; a gain whose bit is
            // not in the mode keeps its parameter's value.
            if (fitted.mode & control::kModeBits[k]) {
                gains[k]->setDouble(values[k]);
            }
        }
        // The gains also go into params_, where the response calculation that follows takes them
        // from; the next readSettings() then finds these parameters equal.
        control::setSelectedGains(params_, control::selectedGains(fitted));
        if (params.modelChanged) {
            params_.modelChanged = false;
        }
        rate_->setDouble(rate);
        return true;
    } catch (...) {
        return failed(logFailure(kNoResult, false));
    }
}

bool PidAdvisorImpl::calculateResponse() {
    try {
        std::string device;
        int64_t index = 0;
        const control::PidParams params = snapshot(device, index);
        refuseUnreadSettings();
        control::calculatePidResponse(getDeviceParams(device, params.pidType), params, parametersSetMark(),
                                      response_);
        return true;
    } catch (...) {
        return failed(logFailure(kNoResult, false));
    }
}

// Raises the stored read failure so that the caller's catch block puts it, behind the general
// message, into the error parameter.
void PidAdvisorImpl::refuseUnreadSettings() {
    std::lock_guard lock(settingsMutex);
    if (!settingsFault_.empty()) {
        throw std::runtime_error(settingsFault_);
    }
}

// Returns false so that a catch block can report and return in one step. An empty message, which
// an interruption gives, leaves the error parameter as it is.
bool PidAdvisorImpl::failed(const std::string& message) {
    if (!message.empty()) {
        std::lock_guard lock(settingsMutex);
        error_->setString(message);
    }
    return false;
}

bool PidAdvisorImpl::tune() {
    QO_LOG(logging::status) << "PID tuning ...";
    try {
        std::string device;
        int64_t index = 0;
        const control::PidParams params = snapshot(device, index);
        // Called for the lookup alone: if it raises, the run ends before there is a tuner that
        // could write gains.
        getDeviceParams(device, params.pidType);
        PidTuner tuner(connection, device, index, params.mode, parametersSetMark());
        // Whatever ends the run, the instrument keeps the best gains it measured stable, not the last trial's
        // (nor the start's, unless no trial was stable).
        const auto keepBest = [&tuner] {
            try {
                if (!tuner.kept().empty()) {
                    tuner.writeGains(tuner.kept());
                    QO_LOG(logging::debug) << "PID tuning keeps" << tuner.describe(tuner.kept());
                }
            } catch (const std::exception& error) {
                QO_LOG(logging::warning) << "Could not write the best PID gains back.";
                QO_LOG(logging::debug) << "PID Advisor: the write of the best gains failed: " << error.what();
            }
        };
        try {
            // The search starts from the gains the tuner reads and scores each trial by calling
            // the tuner with it, until it meets the tolerance or the iteration limit.
            control::nelderMead([&tuner](const control::Vertex& gains) { return tuner(gains); }, tuner.readGains(),
                                control::kFitTolerance, {}, control::kFitIterations);
        } catch (...) {
            keepBest();
            throw;
        }
        keepBest();
        // A parameter set after the last trial looked at the mark still stops the series.
        if (parametersSetMark().load()) {
            // Caught just below as an interruption: no error text, but false, so transition()
            // clears "tune" instead of starting another run.
            BOOST_THROW_EXCEPTION(control::QOInterruptException());
        }
        return true;
    } catch (...) {
        return failed(logFailure(kNoResult, true));
    }
}

void PidAdvisorImpl::publish() {
    const control::PidResponse& r = response_;
    bw_->setDouble(r.achievedBw);
    // The display range is a setting as well as a result: if the grid ends differ from what was
    // asked, the next readSettings() reports a change. Both grids must hold a value, since front()
    // and back() are undefined on an empty vector.
    freqStart_->setDouble(r.freqGrid.front());
    freqStop_->setDouble(r.freqGrid.back());
    timeStart_->setDouble(r.timeGrid.front());
    timeStop_->setDouble(r.timeGrid.back());
    std::vector<double> real;
    std::vector<double> imag;
    for (const auto& value : r.frequencyResponse) {
        real.push_back(value.real());
        imag.push_back(value.imag());
    }
    bode_->setWave(CoreAdvisorWave(CoreAdvisorWave::ADVISOR_RESULT_FREQUENCY_RESPONSE, 0, r.freqGrid, real, imag));
    std::vector<double> times;
    std::vector<double> values;
    for (const auto& [t, y] : r.stepResponse) {
        times.push_back(t);
        values.push_back(y);
    }
    // A step response has no imaginary part; zeros of the same length fill its place.
    step_->setWave(CoreAdvisorWave(CoreAdvisorWave::ADVISOR_RESULT_STEP_RESPONSE, 0, times, values,
                                   std::vector<double>(times.size(), 0.0)));
    targetFail_->setInt(r.targetFail ? 1 : 0);
    pm_->setDouble(r.phaseMargin);
    pmFreq_->setDouble(r.phaseMarginFreq);
    stable_->setInt(r.stable ? 1 : 0);
    // Clears the text of an earlier failure now that a complete result is out; an already empty
    // text marks no change.
    error_->setString("");
}

}  // namespace kelvor::impl
