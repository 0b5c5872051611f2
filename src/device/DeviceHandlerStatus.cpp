// Status lights of the device page, decoded from the instrument's status word per family.
#include "base/Logging.hpp"
#include "device/DeviceHandler.hpp"
#include "device/DevicePageRules.hpp"
#include "node/PathIndex.hpp"
#include "model/Device.hpp"
#include "model/SessionContext.hpp"

#include <cmath>
#include <cstdio>

namespace kelvor {

using device_rules::latchedLight;
using device_rules::statusBit;

namespace {

// Where the status word of the JXR and RQ families keeps each condition. Unit fields end where the next
// field starts: a unit past its field has no bit of its own.
// JXR: the two signal inputs on bits 0 and 1. RQ: signal input 1 on bit 0, current input 1 on bit 1.
constexpr uint64_t kJxrSignalInputBits = 2;
// RQ has one bit for each kind of input, so a set bit 1 means signal input 1 on JXR but current
// input 0 on RQ, counting from zero.
constexpr uint64_t kRqSignalInputBits = 1;
constexpr uint64_t kRqFirstCurrentInputBit = 1;
constexpr uint64_t kRqCurrentInputBits = 1;
constexpr uint64_t kClockFailBit = 2;
constexpr uint64_t kFirstOutputOverflowBit = 5;
constexpr uint64_t kOutputOverflowBits = 2;
constexpr uint64_t kFirstExtRefBit = 7;
constexpr uint64_t kExtRefBits = 4;
constexpr uint64_t kSampleLossBit = 11;
// Two bits per trigger input, low level then high level: four inputs take bits 12 to 19 and end
// right before the PLL field at bit 20.
constexpr uint64_t kFirstTriggerBit = 12;
constexpr uint64_t kTriggerInputs = 4;
constexpr uint64_t kFirstPllBit = 20;
constexpr uint64_t kPllBits = 4;
constexpr uint64_t kRubidiumBit = 24;
constexpr uint64_t kFirstAuCartBit = 25;
constexpr uint64_t kAuCartBits = 2;
constexpr uint64_t kFirstAuPolarBit = 27;
constexpr uint64_t kAuPolarBits = 2;
// The KX2 family.
constexpr uint64_t kKx2ClockFailBit = 0;
// Bits 3 and 12; either one is enough to light the packet loss light.
constexpr uint64_t kKx2PacketLossMask = 0x1008;
constexpr uint64_t kKx2FirstInputOverflowBit = 6;
constexpr uint64_t kKx2InputOverflowBits = 14;

// Bit `first + unit` while the unit lies in its field of `width` bits.
bool unitBit(uint64_t flags, uint64_t first, uint64_t unit, uint64_t width) {
    // The width test keeps a unit from reading the next field: external reference 3 is bit 10,
    // while unit 4 would land on bit 11, the sample loss bit, and so gives false.
    return unit < width && statusBit(flags, first + unit);
}

void writeLatched(LocalParameterInt& light, bool condition, bool& latch) {
    light.setIfChanged(latchedLight(condition, latch));
}

// Elements of a std::vector<bool> are proxies that cannot bind to the bool& of latchedLight, so
// the latch is copied out and written back. The caller must keep unit below latches.size().
void writeLatched(LocalParameterInt& light, bool condition, std::vector<bool>& latches, std::size_t unit) {
    bool latch = latches[unit];
    light.setIfChanged(latchedLight(condition, latch));
    latches[unit] = latch;
}

}  // namespace

// Picks the decoder by family at each change of the status word. A family without a decoder leaves
// the lights untouched, and the flag keeps the error to one log entry per handler instead of one
// per status update.
void DeviceHandler::onChangeStatusFlags(const std::string& /*path*/) {
    const auto flags = static_cast<uint64_t>(statusFlags->get());
    if (device().isFamily(device_family::jxr | device_family::rq)) {
        decodeJxrRqStatus(flags);
    } else if (kx2()) {
        decodeKx2Status(flags);
    } else if (!unknownFamilyLogged) {
        unknownFamilyLogged = true;
        QO_LOG(logging::error) << "Status decoding not implemented for device type " << device().getDeviceType();
    }
}

// Fans one status word out to the page's lights. Latched lights go through writeLatched and stay
// at 2 until onChangeStatusReset; the others follow their bit directly. The two loss lights also
// depend on counters remembered from the previous call, so the order at the end matters.
void DeviceHandler::decodeJxrRqStatus(uint64_t flags) {
    writeLatched(*clkFail, statusBit(flags, kClockFailBit), clkFailLatched);
    const bool rq = device().isFamily(device_family::rq);
    for (std::size_t i = 0; i < sigInOverflowLed.size(); ++i) {
        // With the word 0x3, JXR reports overflow on signal inputs 0 and 1, while RQ reports
        // signal input 0 here and current input 0 in the next loop.
        const bool overflow = unitBit(flags, 0, i, rq ? kRqSignalInputBits : kJxrSignalInputBits);
        writeLatched(*sigInOverflowLed[i], overflow, sigInOverflowLatched, i);
        // The clip flag takes the raw condition, so it drops as soon as the bit clears, while the
        // light beside it moves on to 2.
        sigInAdcClip[i]->setIfChanged(overflow);
    }
    for (std::size_t j = 0; j < currInOverflowLed.size(); ++j) {
        // False for JXR, whose bit 1 belongs to a signal input.
        const bool overflow = rq && unitBit(flags, kRqFirstCurrentInputBit, j, kRqCurrentInputBits);
        writeLatched(*currInOverflowLed[j], overflow, currInOverflowLatched, j);
        currInAdcClip[j]->setIfChanged(overflow);
    }
    for (std::size_t k = 0; k < sigOutOverflowLed.size(); ++k) {
        const bool overflow = unitBit(flags, kFirstOutputOverflowBit, k, kOutputOverflowBits);
        sigOutCurrentOverflow[k]->setIfChanged(overflow);
        writeLatched(*sigOutOverflowLed[k], overflow, sigOutOverflowLatched, k);
    }
    for (std::size_t k = 0; k < auCartOverflowLed.size(); ++k) {
        // No latch here: the light returns to 0 with its bit, and updateAuStatus reads this value
        // as the overflow state.
        auCartOverflowLed[k]->setIfChanged(unitBit(flags, kFirstAuCartBit, k, kAuCartBits) ? 1 : 0);
    }
    for (std::size_t k = 0; k < auPolarOverflowLed.size(); ++k) {
        auPolarOverflowLed[k]->setIfChanged(unitBit(flags, kFirstAuPolarBit, k, kAuPolarBits) ? 1 : 0);
    }
    // Loss is seen as a counter that differs from the previous call, and the first call has
    // nothing to compare with. Without this guard, losses counted before the page opened could
    // light both lights at once.
    if (statusInitialised) {
        writeLatched(*packageLoss, cmdPacketsLost->get() != lastCmdPacketsLost, packageLossLatched);
        // The device's own bit takes precedence; with the bit clear, a moved data packet counter
        // still counts as sample loss. The light shows 1 for that pass and 2 from the next pass
        // without a new loss.
        if (statusBit(flags, kSampleLossBit)) {
            QO_LOG(logging::status) << "Detected sample loss on the device (bit 11)";
            writeLatched(*sampleLoss, true, sampleLossLatched);
        } else {
            writeLatched(*sampleLoss, dataPacketsLost->get() != lastDataPacketsLost, sampleLossLatched);
        }
    }
    for (std::size_t m = 0; m < pllCurrent.size(); ++m) {
        pllCurrent[m]->setIfChanged(unitBit(flags, kFirstPllBit, m, kPllBits));
    }
    for (std::size_t m = 0; m < extRefCurrent.size(); ++m) {
        extRefCurrent[m]->setIfChanged(unitBit(flags, kFirstExtRefBit, m, kExtRefBits));
    }
    // Input 1 reads bits 14 and 15. The second bound stops a longer list from reading PLL bits as
    // trigger levels.
    for (std::size_t m = 0; m < triggerInLevelLow.size() && m < kTriggerInputs; ++m) {
        triggerInLevelLow[m]->setIfChanged(statusBit(flags, kFirstTriggerBit + 2 * m));
        triggerInLevelHigh[m]->setIfChanged(statusBit(flags, kFirstTriggerBit + 2 * m + 1));
    }
    if (!device().hasFeature("RUB")) {
        rubidium->setIfChanged(0);
    } else {
        // Three states: 0 without the feature, 1 while the bit is set, 2 while it is clear. The 2
        // is not a latch here, and the status reset leaves this light alone.
        rubidium->setIfChanged(statusBit(flags, kRubidiumBit) ? 1 : 2);
    }
    // These must follow the comparisons above; taken earlier, the counters would equal themselves
    // and no loss would ever show.
    statusInitialised = true;
    lastCmdPacketsLost = cmdPacketsLost->get();
    lastDataPacketsLost = dataPacketsLost->get();
}

// Unlike the JXR and RQ decoder, this one needs no earlier call to compare with: packet loss comes
// from the word itself and sample loss from the demodSampleLoss parameter. It shares the latches,
// so the same reset clears them.
void DeviceHandler::decodeKx2Status(uint64_t flags) {
    writeLatched(*clkFail, statusBit(flags, kKx2ClockFailBit), clkFailLatched);
    for (std::size_t i = 0; i < sigInOverflowLed.size(); ++i) {
        // Fourteen inputs take bits 6 to 19, again ending before the PLL field at bit 20.
        const bool overflow = unitBit(flags, kKx2FirstInputOverflowBit, i, kKx2InputOverflowBits);
        writeLatched(*sigInOverflowLed[i], overflow, sigInOverflowLatched, i);
        sigInAdcClip[i]->setIfChanged(overflow);
    }
    for (std::size_t m = 0; m < extRefCurrent.size() && m < pllCurrent.size(); ++m) {
        pllCurrent[m]->setIfChanged(unitBit(flags, kFirstPllBit, m, kPllBits));
    }
    writeLatched(*packageLoss, (flags & kKx2PacketLossMask) != 0, packageLossLatched);
    writeLatched(*sampleLoss, demodSampleLoss->get(), sampleLossLatched);
}

// Runs when the reset flag turns true and puts it back to false at the end, so the next press is a
// change again; a call made with the flag false returns at once.
void DeviceHandler::onChangeStatusReset(const std::string& /*path*/) {
    if (!statusReset->get()) {
        return;
    }
    // Only a light at 2, whose condition has passed, is cleared. A light at 1 keeps its latch, so
    // a fault that is still present turns to 2 later instead of vanishing. Light and latch must be
    // cleared together, or the next decode would bring the 2 back.
    const auto resetLight = [](LocalParameterInt& light, auto&& clearLatch) {
        if (light.get() == 2) {
            light.setIfChanged(0);
            clearLatch();
        }
    };
    resetLight(*clkFail, [this] { clkFailLatched = false; });
    for (std::size_t i = 0; i < sigInOverflowLed.size(); ++i) {
        resetLight(*sigInOverflowLed[i], [this, i] { sigInOverflowLatched[i] = false; });
    }
    for (std::size_t j = 0; j < currInOverflowLed.size(); ++j) {
        resetLight(*currInOverflowLed[j], [this, j] { currInOverflowLatched[j] = false; });
    }
    for (std::size_t k = 0; k < sigOutOverflowLed.size(); ++k) {
        resetLight(*sigOutOverflowLed[k], [this, k] { sigOutOverflowLatched[k] = false; });
    }
    resetLight(*packageLoss, [this] { packageLossLatched = false; });
    resetLight(*sampleLoss, [this] { sampleLossLatched = false; });
    if (!kx2()) {
        // Set before deviceStall, so that a change to 0 compares equal in onChangeStall and does
        // not light the stall light again.
        lastStall = 0;
        deviceStall->set(0);
        stallLed->set(0);
    }
    statusReset->set(false);
}

// Any difference from the remembered count lights the light, not just an increase. It stays lit
// until the status reset.
void DeviceHandler::onChangeStall(const std::string& /*path*/) {
    if (deviceStall->get() != lastStall) {
        lastStall = deviceStall->get();
        stallLed->set(1);
    }
}

void DeviceHandler::onChangeStatusTime(const std::string& /*path*/) {
    // Status updates prove the device is there: the session dialog need not probe it.
    deviceCheck_->deviceSeen();
}

void DeviceHandler::onChangeCalibRequired(const std::string& /*path*/) {
    calFail->set(calibRequired->get());
}

// In manual mode the prefix belongs to onChangeCalibAuto, which shows "M"; returning here keeps a
// countdown from overwriting it.
void DeviceHandler::onChangeCalibNext(const std::string& /*path*/) {
    if (!calibAuto->get()) {
        return;
    }
    const auto seconds = static_cast<int32_t>(calibNext->get());
    std::string text;
    // 5940 seconds are 99 minutes, the longest time shown; beyond that the prefix is blank.
    // Minutes round up, so 61 seconds show as 2' and 60 as 1'.
    if (seconds <= 5940) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%d'", static_cast<int>(std::ceil(seconds / 60.0)));
        text = buffer;
    }
    calPrefix->set(text);
}

void DeviceHandler::onChangeCalibAuto(const std::string& path) {
    if (calibAuto->get()) {
        // Shows the countdown at once instead of leaving "M" until calibNext changes.
        onChangeCalibNext(path);
    } else {
        calPrefix->set("M");
    }
}

void DeviceHandler::onChangePresetError(const std::string& /*path*/) {
    presetErrorLed->set(presetError->get() > 0 ? 1 : 0);
}

// Shared by the cartesian and polar handlers, which differ only in their lists. The unit comes
// from the path and is checked against status alone, so overflow and enable must be at least as
// long.
void DeviceHandler::updateAuStatus(const std::string& path, const List<Int>& overflow, const List<Bool>& enable,
                                   const List<Int>& status) {
    const uint64_t unit = extractIndexFromPathLevel(path, 2);
    if (unit >= status.size()) {
        return;
    }
    // Overflow wins over the enable state: 1 for overflow, 0 for enabled, -1 for switched off.
    status[unit]->set(overflow[unit]->get() != 0 ? 1 : (enable[unit]->get() ? 0 : -1));
}

void DeviceHandler::onChangeAuCartStatus(const std::string& path) {
    updateAuStatus(path, auCartOverflowLed, auCartEnable, auCartStatus);
}

void DeviceHandler::onChangeAuPolarStatus(const std::string& path) {
    updateAuStatus(path, auPolarOverflowLed, auPolarEnable, auPolarStatus);
}

void DeviceHandler::onChangeOneSecond(const std::string& /*path*/) {
    if (!oneSecondTimer->get()) {
        return;
    }
    const double bytes = bytesReceived->get();
    const auto now = std::chrono::system_clock::now();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastRateTime).count();
    // A rate needs an earlier byte count and a nonzero time span; a stored count of 0 means there
    // is none yet. The measured time is used rather than an assumed second: 5,000,000 more bytes
    // in 1000 ms give 5, in megabytes per second.
    if (elapsed != 0 && lastBytesReceived != 0) {
        usbDataRate->set((bytes - lastBytesReceived) / (static_cast<double>(elapsed) * 0.001) * 1e-6);
    }
    // Updated even when no rate was written, so the first tick with data becomes the baseline of
    // the next.
    lastBytesReceived = bytes;
    lastRateTime = now;
}

}  // namespace kelvor
