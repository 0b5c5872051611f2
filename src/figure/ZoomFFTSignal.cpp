/*
 * Encodes the power flag, density flag and input mode of a spectrum in a signal name, decodes them
 * again, and derives the axis texts from the same three values. Writing and reading share one
 * prefix and one name table, so they stay in step.
 */
#include "figure/ZoomFFTSignal.hpp"

#include <array>
#include <string_view>

namespace kelvor {
namespace {

constexpr std::string_view kPrefix = "zoomFFT";
// The position is the mode, which inputUnit relies on too; reordering changes both names and
// units.
constexpr std::array<std::string_view, 5> kInputNames{"XY", "R", "Theta", "Freq", "df"};

std::size_t inputIndex(int64_t mode) {
    // Negative or larger modes share the last entry, so the table index stays in range; mode 7 is
    // written as "df" and reads back as 4.
    return mode >= 0 && mode < 4 ? static_cast<std::size_t>(mode) : 4;
}

// The unit of the demodulator quantity the transform takes in.
std::string inputUnit(int64_t mode) {
    switch (inputIndex(mode)) {
        case 2:
            return "rad";
        case 3:
        case 4:
            return "Hz";
        default:
            return "V";
    }
}

}  // namespace

std::string ZoomFFTSignal::name() const {
    std::string text(kPrefix);
    if (power) {
        text += "Pwr";
    }
    if (density) {
        text += "BWN";
    }
    return text + std::string(kInputNames[inputIndex(mode)]);
}

ZoomFFTSignal ZoomFFTSignal::fromName(const std::string& signalName) {
    ZoomFFTSignal signal;
    std::string_view rest(signalName);
    if (!rest.starts_with(kPrefix)) {
        return signal;
    }
    rest.remove_prefix(kPrefix.size());
    // The markers are stripped in the order name() appends them: "zoomFFTPwrBWNR" gives power,
    // density, then "R", mode 1.
    signal.power = rest.starts_with("Pwr");
    if (signal.power) {
        rest.remove_prefix(3);
    }
    signal.density = rest.starts_with("BWN");
    if (signal.density) {
        rest.remove_prefix(3);
    }
    for (std::size_t i = 0; i < kInputNames.size(); ++i) {
        if (rest == kInputNames[i]) {
            signal.mode = static_cast<int64_t>(i);
        }
    }
    return signal;
}

std::string ZoomFFTSignal::label() const {
    std::string text = power ? "Power" : "Amplitude";
    return density ? text + " density" : text;
}

std::string ZoomFFTSignal::unit() const {
    const std::string base = inputUnit(mode);
    std::string text = power ? base + "\u00b2" : base;
    if (density) {
        // Amplitude is the root of power, so its density is per root hertz: V²/Hz against V/√Hz.
        text += power ? "/Hz" : "/\u221aHz";
    }
    return text;
}

}  // namespace kelvor
