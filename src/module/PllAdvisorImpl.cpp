/*
 * Turns client parameters into a calculation and its results back into parameters. Inputs are
 * copied into `settings_` under the lock, the gain search and the response work on `settings_`
 * without it, and publish writes the outcome back under it. The module thread drives this through
 * runOnce, one state per turn; a changed coefficient skips the search and goes straight to the
 * response. Publishing also writes the values in force back to the parameters, so the next idle
 * turn does not take them for a new change.
 */
#include "module/PllAdvisorImpl.hpp"

#include <cmath>
#include <initializer_list>
#include <utility>

#include "base/Logging.hpp"
#include "control/DemodulatorFactor.hpp"
#include "control/PllGainSearch.hpp"
#include "control/PllResponse.hpp"
#include "node/NodeTree.hpp"

namespace kelvor::impl {

namespace {

// An absolute bound, not a relative one. At a bandwidth of 20000 neighbouring doubles lie about
// 3.6e-12 apart, so a difference in the last bit already counts there; only for values below about
// 8 does the bound absorb it.
constexpr double kCoefficientTolerance = 1e-15;
constexpr double kMaxPllDemodBandwidth = 1e6;
constexpr int64_t kCalculateRequested = 1;
constexpr int64_t kCalculateIdle = 0;

bool coefficientDiffers(double a, double b) {
    return std::fabs(a - b) > kCoefficientTolerance;
}

}  // namespace

// `calculate` starts at 0, so no search runs until it is set to 1.
PllAdvisorImpl::PllAdvisorImpl(ExceptionSink* sink, const ModuleServer& server, const ModuleFolders& folders)
    : DAQBaseImpl("pllAdvisor", sink, server, folders, NORMAL),
      p_(std::make_shared<ModuleParamDouble>("p", 1.0)),
      i_(std::make_shared<ModuleParamDouble>("i", 0.0)),
      d_(std::make_shared<ModuleParamDouble>("d", 0.0)),
      targetBandwidth_(std::make_shared<ModuleParamDouble>("targetbw", 10000.0)),
      demodBandwidth_(std::make_shared<ModuleParamDouble>("demodbw", 20000.0)),
      center_(std::make_shared<ModuleParamDouble>("center", 10000000.0)),
      order_(std::make_shared<ModuleParamInt>("order", 1)),
      rate_(std::make_shared<ModuleParamDouble>("rate", 0.0)),
      pllBandwidth_(std::make_shared<ModuleParamDouble>("pllbw", 0.0)),
      phaseMargin_(std::make_shared<ModuleParamDouble>("pm", 0.0)),
      phaseMarginFrequency_(std::make_shared<ModuleParamDouble>("pmfreq", 0.0)),
      calculate_(std::make_shared<ModuleParamInt>("calculate", 0)),
      targetFail_(std::make_shared<ModuleParamInt>("targetfail", 0)),
      bode_(std::make_shared<ModuleParamAdvisorWave>("bode")),
      mode_(std::make_shared<ModuleParamInt>("mode", 0)),
      q_(std::make_shared<ModuleParamDouble>("q", 1000.0)),
      stable_(std::make_shared<ModuleParamInt>("stable", 0)) {
    // The common pointer type shares ownership with the typed members, so the registered
    // parameters are the very objects this class reads and writes.
    for (const ModuleParamPtr& parameter : std::initializer_list<ModuleParamPtr>{
             p_, i_, d_, targetBandwidth_, demodBandwidth_, center_, order_, rate_, pllBandwidth_, phaseMargin_,
             phaseMarginFrequency_, calculate_, targetFail_, bode_, mode_, q_, stable_}) {
        addParam(parameter);
    }
}

void PllAdvisorImpl::execute() {
    std::lock_guard lock(settingsMutex);
    // Only the first execute copies the targets; a search takes fresh ones when its request is
    // seen.
    if (!settings_.firstExecuteDone) {
        copyTargetParameters();
        settings_.firstExecuteDone = true;
    }
    // A turn that finds the module finished starts no calculation and changes no state, so the
    // flag must be down before the thread is woken.
    setFinished(false);
    wakeModuleThread();
}

void PllAdvisorImpl::runOnce() {
    serveFinishRequest();
    CalcState state = CalcState::Idle;
    {
        std::lock_guard lock(settingsMutex);
        state = finished() ? CalcState::Idle : settings_.state;
    }
    // The search and the response run without the lock, on fields the session never touches.
    if (state == CalcState::Tune) {
        control::searchGains(settings_);
    } else if (state == CalcState::Response) {
        control::calculateResponse(settings_);
    } else {
        // After the wait the same turn goes on to the switch below, so a parameter set meanwhile
        // is looked at without another turn.
        waitForWork();
    }
    if (!finished()) {
        std::lock_guard lock(settingsMutex);
        // For a request, one turn finds `calculate` at 1 and sets Tune, the next runs the search
        // and sets Response, and the third computes the response, publishes it and returns to
        // Idle.
        switch (settings_.state) {
            case CalcState::Idle:
                // A request wins over a coefficient change found in the same turn. Values other
                // than 0 and 1 start neither.
                if (calculate_->getValue() == kCalculateRequested) {
                    copyTargetParameters();
                    searchRequested_ = true;
                    settings_.state = CalcState::Tune;
                } else if (calculate_->getValue() == kCalculateIdle && takeCoefficientChange()) {
                    settings_.state = CalcState::Response;
                }
                break;
            case CalcState::Tune:
                settings_.state = CalcState::Response;
                break;
            case CalcState::Response:
                // The exchange reads the mark and clears it, so a later response to a mere
                // coefficient change leaves `calculate` alone.
                publish(std::exchange(searchRequested_, false));
                settings_.state = CalcState::Idle;
                break;
            case CalcState::Publish:
                break;
        }
    }
    // The module keeps no data of its own: a save gets an empty tree.
    serveSaveRequest(DAQNodeTree());
}

// The gains and the rate are not copied here; takeCoefficientChange takes those over.
void PllAdvisorImpl::copyTargetParameters() {
    settings_.targetBandwidth = targetBandwidth_->getValue();
    settings_.order = order_->getValue();
    settings_.mode = mode_->getValue();
    settings_.q = q_->getValue();
    settings_.demodBandwidth = demodBandwidth_->getValue();
}

// Returns true, with the new values taken over, when a parameter differs from the one in force.
// `mode` and `q` are copied but not compared, so a change of them alone starts no response.
bool PllAdvisorImpl::takeCoefficientChange() {
    if (!control::isDemodulatorOrder(order_->getValue())) {
        // The response of an illegal order cannot be computed: keep the order in force.
        QO_LOG(logging::warning) << "Illegal demodulator order " << order_->getValue() << ".";
        // With the old order back in the parameter, the comparison below finds no change of order;
        // other changes made along with it still count.
        order_->setInt(settings_.order);
    }
    // The gains are compared in the internal units that `settings_` holds; the parameters carry
    // the user's units.
    const bool changed = coefficientDiffers(control::internalP(p_->getValue()), settings_.kp) ||
                         coefficientDiffers(control::internalI(i_->getValue()), settings_.ki) ||
                         coefficientDiffers(control::internalD(d_->getValue()), settings_.kd) ||
                         coefficientDiffers(rate_->getValue(), settings_.rate) ||
                         coefficientDiffers(demodBandwidth_->getValue(), settings_.demodBandwidth) ||
                         order_->getValue() != settings_.order;
    if (!changed) {
        return false;
    }
    settings_.kp = control::internalP(p_->getValue());
    settings_.ki = control::internalI(i_->getValue());
    settings_.kd = control::internalD(d_->getValue());
    settings_.rateExponent = control::rateExponentFor(rate_->getValue());
    // The rate is rebuilt from its exponent and written back, so that the parameter and
    // `settings_` agree at the next comparison.
    settings_.rate = control::rateOf(settings_.rateExponent);
    rate_->setDouble(settings_.rate);
    settings_.demodBandwidth = demodBandwidth_->getValue();
    if (settings_.demodBandwidth > kMaxPllDemodBandwidth) {
        QO_LOG(logging::warning) << "Demodulator bandwidth larger than 1MHz is not supported for PLL.";
        // A parameter of 2e6 gives 1e6 here, and publish then puts 1e6 into the parameter, so the
        // two match again.
        settings_.demodBandwidth = kMaxPllDemodBandwidth;
    }
    settings_.order = order_->getValue();
    settings_.mode = mode_->getValue();
    settings_.q = q_->getValue();
    QO_LOG(logging::debug) << "Detected PLL coefficient change. Will calculate frequency response.";
    return true;
}

void PllAdvisorImpl::publish(bool afterSearch) {
    // The target stays the client's: a response that ends after a new target was typed must not put back the
    // one it started with.
    demodBandwidth_->setDouble(settings_.demodBandwidth);
    order_->setInt(settings_.order);
    p_->setDouble(control::userP(settings_.kp));
    i_->setDouble(control::userI(settings_.ki));
    d_->setDouble(control::userD(settings_.kd));
    rate_->setDouble(settings_.rate);
    pllBandwidth_->setDouble(settings_.pllBandwidth);
    phaseMargin_->setDouble(settings_.phaseMargin);
    phaseMarginFrequency_->setDouble(settings_.phaseMarginFrequency);
    stable_->setInt(settings_.stable ? 1 : 0);
    if (afterSearch) {
        calculate_->setInt(kCalculateIdle);
    }
    // The target is the copy in `settings_`, which may be older than the parameter. A target of
    // 10000 with 9500 reached gives 1; an equal bandwidth gives 0.
    targetFail_->setInt(settings_.targetBandwidth > settings_.pllBandwidth ? 1 : 0);
    bode_->setWave(CoreAdvisorWave(CoreAdvisorWave::ADVISOR_RESULT_FREQUENCY_RESPONSE, 0, settings_.grid,
                                   settings_.responseReal, settings_.responseImag));
}

}  // namespace kelvor::impl
