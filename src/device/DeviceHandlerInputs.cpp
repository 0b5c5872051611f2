// Input auto ranging, network address settings and the digital I/O bytes.
#include "base/Logging.hpp"
#include "device/DeviceHandler.hpp"
#include "device/DevicePageRules.hpp"
#include "node/PathIndex.hpp"
#include "model/Device.hpp"

namespace kelvor {

namespace {

// Passed to autoRange as its scale for KX2 readings, which arrive as integer ADC values: 127 times
// this factor is exactly 1.0, and 64 times it about 0.504.
constexpr double kKx2AdcScale = 1.0 / 127.0;
// The ranges chosen outright when an input's ADC clips. They must suit the input type, so voltage
// and current inputs each have their own.
constexpr double kSignalInputClipRange = 2.0;
constexpr double kCurrentInputClipRange = 0.01;

}  // namespace

// The flag works as a request: a change to true computes a new range once from the readings held
// at that moment, and a change to false ends at the guard below.
void DeviceHandler::onChangeSigInAuto(const std::string& path) {
    const uint64_t n = extractIndexFromPathLevel(path, 2);
    if (n >= sigInAuto.size() || !sigInAuto[n]->get()) {
        return;
    }
    const double scale = kx2() ? kKx2AdcScale : 1.0;
    const double range = sigInRange[n]->get();
    // Clipping is tested before the extremes are read: a clipped converter no longer shows how
    // large the signal really is, so a range computed from its minimum and maximum could come out
    // too small.
    if (sigInAdcClip[n]->get()) {
        sigInRange[n]->setIfChanged(kSignalInputClipRange);
        return;
    }
    // KX2 readings come from the integer ADC nodes, other devices' from the floating-point ones.
    // The at() calls throw if an input has no such node, so these lists must cover each input that
    // takes this branch.
    const bool adc = kx2() && n < adcMin.size();
    const double minimum = adc ? static_cast<double>(adcMin[n]->get()) : sigInMin.at(n)->get();
    const double maximum = adc ? static_cast<double>(adcMax[n]->get()) : sigInMax.at(n)->get();
    QO_LOG(logging::debug) << "Executing auto range on hfin 0: min = " << minimum << ", max = " << maximum;
    sigInRange[n]->setIfChanged(device_rules::autoRange(minimum, maximum, scale, range));
}

// Same order of steps as for the signal inputs: request, clipping, then extremes. The current
// readings are floating-point on every device family, so the scale is simply 1.0.
void DeviceHandler::onChangeCurrInAuto(const std::string& path) {
    const uint64_t n = extractIndexFromPathLevel(path, 2);
    if (n >= currInAuto.size() || !currInAuto[n]->get()) {
        return;
    }
    const double range = currInRange[n]->get();
    if (currInAdcClip[n]->get()) {
        currInRange[n]->setIfChanged(kCurrentInputClipRange);
        return;
    }
    const double minimum = currInMin[n]->get();
    const double maximum = currInMax[n]->get();
    QO_LOG(logging::debug) << "Executing auto range on currin " << n << ": min = " << minimum
                           << ", max = " << maximum;
    currInRange[n]->setIfChanged(device_rules::autoRange(minimum, maximum, 1.0, range));
}

// Shows the instrument's address on the page. When the page value's own handler then sees a valid
// address, checkIp4Setting finds the text equal to the node's and writes nothing back.
void DeviceHandler::onChangeNicDefaultIp(const std::string& /*path*/) {
    localDefaultIp->set(nicDefaultIp->get());
}

void DeviceHandler::onChangeNicDefaultMask(const std::string& /*path*/) {
    localDefaultMask->set(nicDefaultMask->get());
}

void DeviceHandler::onChangeNicDefaultGateway(const std::string& /*path*/) {
    localDefaultGateway->set(nicDefaultGateway->get());
}

// The address in use only goes from instrument to page; unlike the three default settings it has
// no handler for page edits.
void DeviceHandler::onChangeNicIp(const std::string& /*path*/) {
    localIp->set(nicIp->get());
}

void DeviceHandler::onChangeLocalDefaultIp(const std::string& /*path*/) {
    checkIp4Setting(*nicDefaultIp, *localDefaultIp);
}

void DeviceHandler::onChangeLocalDefaultMask(const std::string& /*path*/) {
    checkIp4Setting(*nicDefaultMask, *localDefaultMask);
}

void DeviceHandler::onChangeLocalDefaultGateway(const std::string& /*path*/) {
    checkIp4Setting(*nicDefaultGateway, *localDefaultGateway);
}

// Only text that passes isIp4Address reaches the instrument. Anything else leaves the node
// untouched and is replaced on the page.
void DeviceHandler::checkIp4Setting(LocalParameterString& instrument, LocalParameterString& page) {
    const std::string text = page.get();
    if (device_rules::isIp4Address(text)) {
        instrument.setIfChanged(text);
        return;
    }
    // Empty and malformed text take the same way back; they differ only in the log level.
    if (text.empty()) {
        QO_LOG(logging::debug) << "Found empty IP4 address field.";
    } else {
        QO_LOG(logging::error) << "Illegal IP4 address format for '" << text << "'.";
    }
    page.set(instrument.get());
}

// The instrument keeps all bytes in one word, so any change of it is split over every page byte.
// Bytes whose part of the word stayed the same are not written.
void DeviceHandler::onChangeDioDrive(const std::string& /*path*/) {
    for (std::size_t b = 0; b < dioDriveBytes.size(); ++b) {
        dioDriveBytes[b]->setIfChanged(device_rules::dioDriveByte(dioDrive->get(), b));
    }
}

void DeviceHandler::onChangeDioOutput(const std::string& /*path*/) {
    for (std::size_t b = 0; b < dioOutputBytes.size(); ++b) {
        dioOutputBytes[b]->setIfChanged(device_rules::dioValueByte(dioOutput->get(), b));
    }
}

void DeviceHandler::onChangeDioInput(const std::string& /*path*/) {
    for (std::size_t b = 0; b < dioInputBytes.size(); ++b) {
        dioInputBytes[b]->setIfChanged(device_rules::dioValueByte(dioInput->get(), b));
    }
}

// One edited byte needs the whole word composed again, with the other bytes taken from the page.
// The array starts as false, so a byte without a page value counts as not driven. The list may
// hold at most kDioBytes entries.
void DeviceHandler::onChangeDioDriveByte(const std::string& /*path*/) {
    bool driven[device_rules::kDioBytes] = {};
    for (std::size_t b = 0; b < dioDriveBytes.size(); ++b) {
        driven[b] = dioDriveBytes[b]->get();
    }
    // Splitting a word and composing it again gives an equal value, so setIfChanged ends the round
    // trip between word and bytes here.
    dioDrive->setIfChanged(device_rules::composeDioDrive(driven));
}

void DeviceHandler::onChangeDioOutputByte(const std::string& /*path*/) {
    int64_t bytes[device_rules::kDioBytes] = {};
    for (std::size_t b = 0; b < dioOutputBytes.size(); ++b) {
        bytes[b] = dioOutputBytes[b]->get();
    }
    dioOutput->setIfChanged(device_rules::composeDioValue(bytes));
}

// All bytes are derived from the word again, but only those that differ are written, which puts
// the edited one back.
void DeviceHandler::onChangeDioInputByte(const std::string& /*path*/) {
    // The input word is the instrument's reading: a page edit only returns to what the port reads.
    onChangeDioInput("");
}

// The output index sits at level 3 of this path, one deeper than the unit index in the other
// handlers here.
void DeviceHandler::onChangeTriggerOutSource(const std::string& path) {
    const uint64_t t = extractIndexFromPathLevel(path, 3);
    if (t >= triggerOutSource.size()) {
        return;
    }
    triggerOutPulseWidth[t]->setHiddenUI(!device_rules::triggerSourceUsesPulseWidth(triggerOutSource[t]->get()));
}

}  // namespace kelvor
