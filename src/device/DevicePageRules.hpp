#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The arithmetic of the device page, apart from any session: unit conversions, lights, checks, splits.
namespace kelvor::device_rules {

// Output amplitude units of "/local/outampsel/N".
inline constexpr int64_t kPeakVolts = 0;
inline constexpr int64_t kRmsVolts = 1;
inline constexpr int64_t kDbm = 2;

// The unit an amplitude shows with: volts, peak or RMS as the select says, or dBm.
inline const char* amplitudeUnit(int64_t unit) {
    return unit == kDbm ? "dBm" : "V";
}

// Instrument volts (peak, range applied) to the page's unit; "Illegal amplitude conversion setting." for
// an unknown unit.
double amplitudeToPage(int64_t unit, double volts);
// The page's value to instrument volts before the range; nothing for a NaN or infinite entry, which must
// not reach the instrument.
std::optional<double> amplitudeToInstrument(int64_t unit, double pageValue);

// Filter display of "/local/tcbw".
inline constexpr int64_t kTimeConstant = 0;
inline constexpr int64_t kNoiseEquivalentBandwidth = 1;
inline constexpr int64_t kBandwidth3dB = 2;

// The unit of the page's filter value: "s" for a time constant, "Hz" for a bandwidth.
inline const char* filterUnit(int64_t display) {
    return display == kTimeConstant ? "s" : "Hz";
}

// Time constant to the page value and back (each conversion is its own inverse); "Illegal tc/bw
// conversion setting." for an unknown display, "Illegal order for demodulator." for an order outside 1-8.
double filterToPage(int64_t display, int64_t order, double value);
// The page's filter value to the instrument's time constant; nothing for an entry that is not finite or
// whose time constant is not (a bandwidth of 0 is an endless time constant), which must not reach the
// instrument.
std::optional<double> filterToInstrument(int64_t display, int64_t order, double pageValue);

// A latched status light: 1 while the condition holds (which sets the latch), 2 after it held, else 0.
inline int64_t latchedLight(bool condition, bool& latch) {
    if (condition) {
        latch = true;
        return 1;
    }
    return latch ? 2 : 0;
}

// Bit n of a status word; positions past the word are never set.
inline bool statusBit(uint64_t word, uint64_t bit) {
    return bit < 64 && ((word >> bit) & 1U) != 0;
}

// Four dotted decimal groups, each 0 to 255.
bool isIp4Address(const std::string& text);

// The digital I/O port as four bytes.
inline constexpr std::size_t kDioBytes = 4;
inline bool dioDriveByte(int64_t word, std::size_t byte) {
    return ((static_cast<uint64_t>(word) >> byte) & 1U) != 0;
}
inline int64_t dioValueByte(int64_t word, std::size_t byte) {
    return static_cast<int64_t>((static_cast<uint64_t>(word) >> (8 * byte)) & 0xFFU);
}
// Each byte is masked, so a page value of 256 cannot spill into its neighbour.
int64_t composeDioValue(const int64_t (&bytes)[kDioBytes]);
int64_t composeDioDrive(const bool (&driven)[kDioBytes]);

// Whether a trigger output source uses the pulse width.
inline bool triggerSourceUsesPulseWidth(int64_t source) {
    return (source >= 2 && source <= 7) || source >= 12;
}

// The new input range of an auto range: 1.5 times the larger extreme times scale and range, at least 1e-12.
double autoRange(double minimum, double maximum, double scale, double range);

// A phase in degrees mapped into (-180, 180].
double wrapPhaseDegrees(double degrees);

// The page's values of a mask the selects cannot express: "Other" in the source select (several AWG bits,
// AWG and input bits, bits of no source) or in the mode select (edges that differ between the inputs). Both
// are shown, never chosen.
inline constexpr int64_t kTriggerSourceOther = -1;
inline constexpr int64_t kTriggerModeOther = 6;

// A demodulator trigger mask seen as a source select and a mode select.
struct TriggerSelection {
    int64_t source = 0;
    int64_t mode = 0;
    bool operator==(const TriggerSelection&) const = default;
};
TriggerSelection splitTrigger(uint64_t mask, bool hasAwgs);
// The mask of a source and mode, or, for a trigger with a mode it lacks (an AWG trigger's edges other than
// rising, a trigger input's none or "Other"), the mode to use instead. Neither for the source "Other", which
// names no mask.
struct TriggerComposition {
    std::optional<int64_t> mask;
    std::optional<int64_t> correctedMode;
};
TriggerComposition composeTrigger(int64_t source, int64_t mode, bool hasAwgs);

}  // namespace kelvor::device_rules
