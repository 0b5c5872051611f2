// Demodulator filters shown as time constants or bandwidths, chaining, triggers and the auto phase.
#include "base/Logging.hpp"
#include "device/DeviceHandler.hpp"
#include "device/DevicePageRules.hpp"
#include "device/NewestDemodSample.hpp"
#include "node/PathIndex.hpp"
#include "model/Device.hpp"
#include "model/SessionContext.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kelvor {

double DeviceHandler::filterPageValue(uint64_t demod) const {
    return device_rules::filterToPage(tcBwSelect->get(), filterOrder[demod]->get(), timeConstant[demod]->get());
}

void DeviceHandler::onChangeTcDevice(const std::string& path) {
    const uint64_t n = extractIndexFromPathLevel(path, 2);
    if (n >= tcBw.size()) {
        return;
    }
    tcBw[n]->setIfChanged(filterPageValue(n));
    if (!chainTc->get()) {
        tcReferenceIndex = n;
    }
}

void DeviceHandler::onChangeTcBwLocal(const std::string& path) {
    const uint64_t n = extractIndexFromPathLevel(path, 2);
    if (n >= tcBw.size()) {
        return;
    }
    // The page's echo of the instrument's filter (which may have no finite bandwidth) is no entry.
    if (!doubleChanged(tcBw[n]->get(), filterPageValue(n))) {
        return;
    }
    const std::optional<double> entered =
        device_rules::filterToInstrument(tcBwSelect->get(), filterOrder[n]->get(), tcBw[n]->get());
    if (!entered) {
        // The page shows the filter in force again.
        QO_LOG(logging::warning) << "Refused the filter entry of " << path << ".";
        tcBw[n]->set(filterPageValue(n));
        return;
    }
    timeConstant[n]->setIfChanged(*entered);
}

void DeviceHandler::onChangeTcBwSelect(const std::string& /*path*/) {
    tcBwUnit->setIfChanged(std::string(device_rules::filterUnit(tcBwSelect->get())));
    // Written even when the number stays: its field shows it with the new unit.
    for (std::size_t n = 0; n < tcBw.size(); ++n) {
        tcBw[n]->set(filterPageValue(n));
    }
}

void DeviceHandler::onChangeChainTc(const std::string& /*path*/) {
    if (!chainTc->get() || tcBw.empty()) {
        return;
    }
    tcReferenceIndex = std::min<uint64_t>(tcReferenceIndex, tcBw.size() - 1);
    const int64_t order = filterOrder[tcReferenceIndex]->get();
    const double value = tcBw[tcReferenceIndex]->get();
    const double timeConstantOfValue = device_rules::filterToPage(tcBwSelect->get(), order, value);
    for (std::size_t n = 0; n < tcBw.size(); ++n) {
        filterOrder[n]->setIfChanged(order);
        // The time constant goes with the order: an order echo that came back first would otherwise
        // re-express the old time constant over the copied page value.
        timeConstant[n]->setIfChanged(timeConstantOfValue);
        tcBw[n]->setIfChanged(value);
    }
}

void DeviceHandler::onChangeChainRate(const std::string& /*path*/) {
    if (!chainRate->get() || demodRate.empty()) {
        return;
    }
    rateReferenceIndex = std::min<uint64_t>(rateReferenceIndex, demodRate.size() - 1);
    const double rate = demodRate[rateReferenceIndex]->get();
    for (const auto& demod : demodRate) {
        demod->setIfChanged(rate);
    }
}

void DeviceHandler::onChangeDemodRate(const std::string& path) {
    if (!demodRate.empty() && !chainTc->get()) {
        rateReferenceIndex = extractIndexFromPathLevel(path, 2);
    }
}

void DeviceHandler::onChangeDemodTrigger(const std::string& path) {
    const uint64_t n = extractIndexFromPathLevel(path, 2);
    if (n >= demodTrigger.size()) {
        return;
    }
    const bool hasAwgs = device().featureCount(Feature_enum::awgs) != 0;
    const auto selection = device_rules::splitTrigger(static_cast<uint64_t>(demodTrigger[n]->get()), hasAwgs);
    triggerSource[n]->setIfChanged(selection.source);
    triggerMode[n]->setIfChanged(selection.mode);
}

void DeviceHandler::updateDemodTrigger(uint64_t demod) {
    const bool hasAwgs = device().featureCount(Feature_enum::awgs) != 0;
    const device_rules::TriggerSelection shown{triggerSource[demod]->get(), triggerMode[demod]->get()};
    // The selects show the instrument's own mask (their echo of it, or of a mask they cannot express):
    // composing it again would write what nobody chose.
    if (shown == device_rules::splitTrigger(static_cast<uint64_t>(demodTrigger[demod]->get()), hasAwgs)) {
        return;
    }
    const auto composed = device_rules::composeTrigger(shown.source, shown.mode, hasAwgs);
    if (composed.correctedMode) {
        triggerMode[demod]->set(*composed.correctedMode);
        return;
    }
    if (!composed.mask) {
        pathSubscription().showUserMessage("The trigger of demodulator " + std::to_string(demod + 1) +
                                           " was left as it is: choose its trigger source first.");
        onChangeDemodTrigger(pathOf("/$device$/demods/$index$/trigger", demod));
        return;
    }
    demodTrigger[demod]->setIfChanged(*composed.mask);
}

void DeviceHandler::onChangeTriggerSource(const std::string& path) {
    const uint64_t n = extractIndexFromPathLevel(path, 2);
    if (n >= triggerSource.size()) {
        return;
    }
    updateDemodTrigger(n);
    const int64_t source = triggerSource[n]->get();
    if (source == 0) {
        demodRate[n]->setReadOnlyUI(false);
    }
    // A source shown as "Other" has no modes of its own to choose from.
    triggerMode[n]->setHiddenUI(source == 0 || source == device_rules::kTriggerSourceOther);
}

void DeviceHandler::onChangeTriggerMode(const std::string& path) {
    const uint64_t n = extractIndexFromPathLevel(path, 2);
    if (n >= triggerMode.size()) {
        return;
    }
    updateDemodTrigger(n);
    if (triggerSource[n]->get() != 0) {
        const int64_t mode = triggerMode[n]->get();
        demodRate[n]->setReadOnlyUI(mode != 0 && mode != 4 && mode != 5);
    }
}

void DeviceHandler::onChangePhaseAuto(const std::string& path) {
    const uint64_t n = extractIndexFromPathLevel(path, 2);
    if (n >= phaseAuto.size() || !phaseAuto[n]->get()) {
        return;
    }
    const std::string samplePath = "/" + device().getSerial() + "/demods/" + std::to_string(n) + "/sample";
    const std::optional<qoDemodSample> last = detail::newestDemodSample(instrument_, samplePath);
    const double phase = last ? std::atan2(last->y, last->x) : std::nan("");
    if (!std::isnan(phase)) {
        // Repeated presses must not walk the shift out of the instrument's range.
        phaseShift[n]->set(
            device_rules::wrapPhaseDegrees(phase * 180.0 / std::numbers::pi + phaseShift[n]->get()));
    } else {
        pathSubscription().showUserMessage("The phase of demodulator " + std::to_string(n + 1) +
                                           " was not zeroed: the data server gave no sample of it.");
    }
    phaseAuto[n]->set(false);
}

}  // namespace kelvor
