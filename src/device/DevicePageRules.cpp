/*
 * Converts between what the device page shows and what the instrument stores, without touching any
 * session. Amplitudes and filter values have a function for each direction, and those leading to
 * the instrument return nothing for entries it must not receive. The demodulator trigger mask is
 * split into a source and a mode for the page and composed again from them, so the two trigger
 * functions must agree on every bit pattern. The rest checks addresses, packs digital I/O bytes,
 * and computes ranges and phases. Unknown units or displays raise a QOAPIException.
 */
#include "device/DevicePageRules.hpp"

#include "client/QOAPIException.hpp"
#include "module/DAQBwTc.hpp"

#include <boost/throw_exception.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <regex>

namespace kelvor::device_rules {

namespace {

// Below this a voltage counts as zero (and shows as -290 dBm).
constexpr double kVoltageFloor = 1e-15;
// P = v^2 / (2 x 50 ohm) referred to 1 mW.
constexpr double kDbmOffset = 10.0;

// Being noreturn, it lets the default branch of amplitudeToPage end without a value.
[[noreturn]] void illegalAmplitudeUnit() {
    BOOST_THROW_EXCEPTION(QOAPIException("Illegal amplitude conversion setting."));
}

}  // namespace

double amplitudeToPage(int64_t unit, double volts) {
    switch (unit) {
        case kPeakVolts:
            return volts;
        case kRmsVolts:
            return volts / std::numbers::sqrt2;
        case kDbm:
            // 1 V peak gives 10 dBm. The floor keeps the logarithm finite, and the sign of the
            // voltage is lost in this unit.
            return 20.0 * std::log10(std::max(std::abs(volts), kVoltageFloor)) + kDbmOffset;
        default:
            illegalAmplitudeUnit();
    }
}

std::optional<double> amplitudeToInstrument(int64_t unit, double pageValue) {
    // Checked before the value, so an unknown unit throws even when the entry is NaN.
    if (unit != kPeakVolts && unit != kRmsVolts && unit != kDbm) {
        illegalAmplitudeUnit();
    }
    if (!std::isfinite(pageValue)) {
        return std::nullopt;
    }
    switch (unit) {
        case kPeakVolts:
            return pageValue;
        case kRmsVolts:
            return std::abs(pageValue) <= kVoltageFloor ? 0.0 : std::numbers::sqrt2 * pageValue;
        default: {
            // Inverse of the dBm formula: 10 dBm gives 1 V. Results at or below the floor become
            // exactly 0.
            const double volts = std::pow(10.0, (pageValue - kDbmOffset) / 20.0);
            return std::abs(volts) <= kVoltageFloor ? 0.0 : volts;
        }
    }
}

double filterToPage(int64_t display, int64_t order, double value) {
    switch (display) {
        case kTimeConstant:
            return value;
        case kNoiseEquivalentBandwidth:
            return DemodulatorFilter(order).convertTcNEBW(value);
        case kBandwidth3dB:
            return DemodulatorFilter(order).convertTcBw3dB(value);
        default:
            BOOST_THROW_EXCEPTION(QOAPIException("Illegal tc/bw conversion setting."));
    }
}

std::optional<double> filterToInstrument(int64_t display, int64_t order, double pageValue) {
    if (!std::isfinite(pageValue)) {
        return std::nullopt;
    }
    // Each conversion is its own inverse, so the page direction serves here too. The result is
    // checked again because a finite entry can still give an endless time constant.
    const double timeConstant = filterToPage(display, order, pageValue);
    return std::isfinite(timeConstant) ? std::optional<double>(timeConstant) : std::nullopt;
}

bool isIp4Address(const std::string& text) {
    // At most three digits per group, so std::stoi below always gets a short, valid number. The
    // pattern alone would still accept 999.
    static const std::regex form(R"(^(?:[0-9]{1,3}\.){3}[0-9]{1,3}$)");
    if (!std::regex_match(text, form)) {
        return false;
    }
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t dot = std::min(text.find('.', start), text.size());
        if (std::stoi(text.substr(start, dot - start)) > 255) {
            return false;
        }
        start = dot + 1;
    }
    return true;
}

int64_t composeDioValue(const int64_t (&bytes)[kDioBytes]) {
    uint64_t word = 0;
    for (std::size_t b = 0; b < kDioBytes; ++b) {
        // Byte 0 is the lowest: {1, 2, 0, 0} gives 0x0201, or 513.
        word |= (static_cast<uint64_t>(bytes[b]) & 0xFFU) << (8 * b);
    }
    return static_cast<int64_t>(word);
}

int64_t composeDioDrive(const bool (&driven)[kDioBytes]) {
    int64_t word = 0;
    for (std::size_t b = 0; b < kDioBytes; ++b) {
        // One bit per byte, not per line: driving bytes 0 and 2 gives 5.
        word |= driven[b] ? (int64_t{1} << b) : 0;
    }
    return word;
}

double autoRange(double minimum, double maximum, double scale, double range) {
    // The larger magnitude counts: -0.4 and 0.2 with scale and range 1 give 0.6.
    const double peak = std::max(std::abs(minimum), std::abs(maximum));
    return std::max(1e-12, 1.5 * peak * scale * range);
}

double wrapPhaseDegrees(double degrees) {
    // std::fmod keeps the sign and stays within 360 either way, so one correction is enough: 190
    // becomes -170, and -180 becomes 180.
    double wrapped = std::fmod(degrees, 360.0);
    if (wrapped > 180.0) {
        wrapped -= 360.0;
    } else if (wrapped <= -180.0) {
        wrapped += 360.0;
    }
    return wrapped;
}

namespace {

// The bits of the first trigger input, 0, 1, 4 and 5. The second input's group is the same pattern
// two bits higher, which is why composeTrigger multiplies by 4.
constexpr uint64_t kGroup1 = 0x33;
constexpr uint64_t kGroup2 = 0xCC;
constexpr uint64_t kAwgBits = 0xFF00000;
constexpr int64_t kFirstAwgSource = 20;
constexpr int64_t kLastAwgSource = 23;

// Each group of cases lists the pattern for the first input, the second and both, such as 1, 4 and
// 5. A mask with different edges, such as 9 (1 and 8), falls to "Other".
int64_t modeOfMask(uint64_t mask) {
    switch (mask) {
        case 0:
            return 0;
        case 1:
        case 4:
        case 5:
            return 1;
        case 2:
        case 8:
        case 10:
            return 2;
        case 3:
        case 12:
        case 15:
            return 3;
        case 32:
        case 128:
        case 160:
            return 4;
        case 16:
        case 64:
        case 80:
            return 5;
        default:
            return kTriggerModeOther;
    }
}

}  // namespace

TriggerSelection splitTrigger(uint64_t mask, bool hasAwgs) {
    if (hasAwgs && (mask & kAwgBits) != 0) {
        // Only a mask of exactly one AWG bit can be shown. Bits 20 to 23 are mode 1 of sources 20
        // to 23, and bits 24 to 27 are mode 4 of the same sources: bit 25 gives source 21, mode 4.
        for (int64_t bit = 20; bit <= 27; ++bit) {
            if (mask == (uint64_t{1} << bit)) {
                return {kFirstAwgSource + (bit - 20) % 4, bit < 24 ? 1 : 4};
            }
        }
    }
    // Several AWG bits, AWG and input bits, or bits the page has no source for: "Continuous" would say
    // the demodulator runs freely.
    if ((mask & ~(kGroup1 | kGroup2)) != 0) {
        return {kTriggerSourceOther, kTriggerModeOther};
    }
    // Sources add up, 1 for the first input and 4 for the second: mask 10 gives source 5, mode 2.
    return {((mask & kGroup1) != 0 ? 1 : 0) + ((mask & kGroup2) != 0 ? 4 : 0), modeOfMask(mask)};
}

TriggerComposition composeTrigger(int64_t source, int64_t mode, bool hasAwgs) {
    if (source == kTriggerSourceOther) {
        return {};
    }
    if (hasAwgs && source >= kFirstAwgSource && source <= kLastAwgSource) {
        // Modes 3 to 5 lean to the upper four AWG bits and the rest to the lower. Only modes 1 and
        // 4 yield a mask: source 21 with mode 4 gives bit 25, while mode 3 is corrected to 4 and
        // mode 2 to 1.
        const int64_t offset = (mode == 3 || mode == 4 || mode == 5) ? 4 : 0;
        if (mode == 1 || mode == 4) {
            return {int64_t{1} << (source + offset), std::nullopt};
        }
        return {std::nullopt, offset == 4 ? 4 : 1};
    }
    // A trigger input without a mode would leave the instrument continuous while the page shows a trigger:
    // it starts on the rising edge, as it does when chosen while the mode shows "Other".
    if ((source & 5) != 0 && (mode == 0 || mode == kTriggerModeOther)) {
        return {std::nullopt, 1};
    }
    // Indexed by mode, in the bits of the first input; modes 4 and 5 are 32 and 16, in that order,
    // to match modeOfMask. Source 5 with mode 4 gives 32 + 128 = 160, which splits back into the
    // same pair. Source 0 gives mask 0 in any mode.
    static constexpr int64_t kModeBits[] = {0, 1, 2, 3, 32, 16};
    const int64_t bits = mode >= 1 && mode <= 5 ? kModeBits[mode] : 0;
    return {((source & 1) != 0 ? bits : 0) | ((source & 4) != 0 ? 4 * bits : 0), std::nullopt};
}

}  // namespace kelvor::device_rules
