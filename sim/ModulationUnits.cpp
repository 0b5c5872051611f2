/*
 * Turns the settings of the modulation units into sine drives for the signal model and into the
 * frequencies that their demodulators are held at. Both addDrives() and heldFrequency() take
 * carrier and sideband frequencies from frequencies(), so what is sent and what is demodulated
 * agree. Apart from the unit count, which the constructor fixes, nothing is kept between calls.
 */
#include "sim/ModulationUnits.hpp"

#include <cmath>
#include <numbers>

namespace kelvor {
namespace {

constexpr int kAmplitudeModulation = 0;
constexpr int kFrequencyModulation = 1;
constexpr int kLowerSidebandOnly = 3;

double oscillatorFrequency(const std::vector<SimNode*>& oscillators, double select) {
    // A negative selection becomes oscillator 0, because converting a negative double to an
    // unsigned type is undefined. One past the last oscillator gives 0 Hz.
    const auto osc = static_cast<std::size_t>(std::max(select, 0.0));
    return osc < oscillators.size() ? oscillators[osc]->asDouble() : 0.0;
}

}  // namespace

ModulationUnits::ModulationUnits(SimNodeTree& tree, const std::string& root, std::size_t demodsPerUnit)
    : tree_(tree), root_(root), demodsPerUnit_(demodsPerUnit) {
    // Units are counted up to the first index without an enable node, so the tree must hold them,
    // numbered without gaps, before this object is built.
    while (tree_.find(root_ + unitPath(units_) + "enable") != nullptr) {
        ++units_;
    }
}

double ModulationUnits::read(const std::string& relative, double fallback) const {
    const SimNode* node = tree_.find(root_ + relative);
    return node != nullptr ? node->asDouble() : fallback;
}

std::string ModulationUnits::unitPath(std::size_t unit) const {
    return "mods/" + std::to_string(unit) + "/";
}

ModulationUnits::Channels ModulationUnits::frequencies(std::size_t unit,
                                                       const std::vector<SimNode*>& oscillators) const {
    const std::string base = unitPath(unit);
    const std::string carrierDemod = "demods/" + std::to_string(unit * demodsPerUnit_) + "/harmonic";
    Channels channels;
    // With three demodulators per unit, unit 1 multiplies its carrier oscillator by the harmonic
    // of demodulator 3.
    channels.carrier =
        oscillatorFrequency(oscillators, read(base + "carrier/oscselect", 0.0)) * read(carrierDemod, 1.0);
    const double below = oscillatorFrequency(oscillators, read(base + "sidebands/0/oscselect", 1.0));
    const auto mode = static_cast<int>(read(base + "mode", 0.0));
    // AM and FM have one modulation frequency, so both sidebands lie at the same distance from the
    // carrier. In the other modes each has its own oscillator.
    const double above = mode == kAmplitudeModulation || mode == kFrequencyModulation
                             ? below
                             : oscillatorFrequency(oscillators, read(base + "sidebands/1/oscselect", 1.0));
    channels.lower = channels.carrier - below;
    channels.upper = channels.carrier + above;
    return channels;
}

void ModulationUnits::addDrives(const std::vector<SimNode*>& oscillators, std::vector<SimDrive>& drives) const {
    for (std::size_t unit = 0; unit < units_; ++unit) {
        const std::string base = unitPath(unit);
        if (read(base + "enable", 0.0) == 0.0) {
            continue;
        }
        const Channels at = frequencies(unit, oscillators);
        const double carrier = read(base + "carrier/amplitude", 0.5);
        const auto mode = static_cast<int>(read(base + "mode", 0.0));
        if (mode == kAmplitudeModulation) {
            const double sideband = read(base + "sidebands/0/amplitude", 0.0) / 2.0;
            drives.push_back({at.carrier, carrier, 0.0});
            drives.push_back({at.lower, sideband, 0.0});
            drives.push_back({at.upper, sideband, 0.0});
        } else if (mode == kFrequencyModulation) {
            // The distance to the lower sideband is the modulation frequency. At 0 Hz the peak
            // deviation cannot be divided by it, so the index setting is used instead: a deviation
            // of 2 kHz at 1 kHz gives beta 2.
            const double modulation = at.carrier - at.lower;
            const double beta = read(base + "freqdevenable", 0.0) != 0.0 && modulation > 0.0
                                    ? read(base + "freqdev", 0.0) / modulation
                                    : read(base + "index", 0.0);
            drives.push_back({at.carrier, carrier * std::cyl_bessel_j(0.0, beta), 0.0});
            for (int order = 1; order <= fmSidebandOrders; ++order) {
                const double amplitude = carrier * std::cyl_bessel_j(static_cast<double>(order), beta);
                // The sign (-1)^n of the lower sidebands is carried as a phase of pi on odd
                // orders, which leaves the amplitude equal to that of the upper one.
                const double lowerPhase = order % 2 == 1 ? std::numbers::pi : 0.0;
                drives.push_back({at.carrier - order * modulation, amplitude, lowerPhase});
                drives.push_back({at.carrier + order * modulation, amplitude, 0.0});
            }
        } else {
            drives.push_back({at.carrier, carrier, 0.0});
            drives.push_back({at.lower, read(base + "sidebands/0/amplitude", 0.0), 0.0});
            if (mode != kLowerSidebandOnly) {
                drives.push_back({at.upper, read(base + "sidebands/1/amplitude", 0.0), 0.0});
            }
        }
    }
}

std::optional<double> ModulationUnits::heldFrequency(std::size_t demod,
                                                     const std::vector<SimNode*>& oscillators) const {
    // With three demodulators per unit, demodulator 4 is channel 1 of unit 1 and sits on its lower
    // sideband. demodsPerUnit_ must not be 0.
    const std::size_t unit = demod / demodsPerUnit_;
    const std::size_t channel = demod % demodsPerUnit_;
    if (unit >= units_ || channel > 2 || read(unitPath(unit) + "enable", 0.0) == 0.0) {
        return std::nullopt;
    }
    const Channels at = frequencies(unit, oscillators);
    return channel == 0 ? at.carrier : channel == 1 ? at.lower : at.upper;
}

}  // namespace kelvor
