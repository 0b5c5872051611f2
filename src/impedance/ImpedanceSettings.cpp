/*
 * Plans the steps of a calibration and judges what was measured. Progress is a bit mask with one
 * bit per step: expectedStatus gives the bits a mode needs and nextStep finds the lowest one
 * missing. loadValue gives the standard of a step in the form that estimateTrace and
 * checkTraceEstimate take as reference; the first reduces a sweep to a resistance and a reactive
 * value, the second raises if the resistance does not fit. validateLoads instead reports through a
 * MessageList, with an HTML entity for the unit that plainText replaces.
 */
#include "impedance/ImpedanceSettings.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <tuple>
#include <utility>

#include "base/Exception.hpp"
#include "impedance/ConditionTables.hpp"

namespace kelvor {

// Bit i stands for step i: 5 is steps 0 and 2, while 13 adds step 3, the second load step that RQ
// rows use.
int64_t expectedStatus(uint32_t mode, const std::string& deviceType) {
    switch (mode) {
        case IMPEDANCE_CALIB_SO: return 3;
        case IMPEDANCE_CALIB_L: return 4;
        case IMPEDANCE_CALIB_SL: return 5;
        case IMPEDANCE_CALIB_OL: return 6;
        case IMPEDANCE_CALIB_SOL:
        case IMPEDANCE_CALIB_LLL: return 7;
        case IMPEDANCE_CALIB_INTERNAL: return startsWithIgnoringCase(deviceType, "KX2") ? 5 : 13;
        default: return 0;
    }
}

// With 13 expected, status 1 gives step 2 and status 5 gives step 3. If nothing is missing, even
// when status has surplus bits, the given step is kept, capped at 3.
uint64_t nextStep(uint64_t status, int64_t expected, uint64_t step) {
    const auto wanted = static_cast<uint64_t>(expected);
    if (status == wanted || expected == 0) {
        return std::min<uint64_t>(step, 3);
    }
    for (uint64_t i = 0; i < 4; ++i) {
        const uint64_t bit = uint64_t{1} << i;
        if ((wanted & bit) != 0 && (status & bit) == 0) {
            return i;
        }
    }
    return std::min<uint64_t>(step, 3);
}

StandardPair loadValue(const ImpedanceSettings& settings, uint64_t step) {
    if (step > 3) {
        return {0.0, 0.0};
    }
    // Steps 0 and 1 are loads too in LLL mode. The index reaches 3, so loads must hold four
    // entries.
    if (settings.mode == IMPEDANCE_CALIB_LLL || step >= 2) {
        return settings.loads[step];
    }
    if (step == 0) {
        return {0.0, 0.0};
    }
    // The internal open is a real one whose capacitances add up: 6.57e-15 and 2e-14 give
    // 2.657e-14. The other modes get a nearly ideal open of 1e18 Ohm.
    if (settings.mode == IMPEDANCE_CALIB_INTERNAL) {
        return {settings.openResistance, settings.strayCapacitance + settings.openCapacitance};
    }
    return {1e18, 0.0};
}

double driveAmplitude(double k, double resistance, float currentRange, float voltageRange) {
    constexpr double kHighestDrive = 0.3;
    constexpr double kSourceResistance = 50.0;
    // std::min keeps its first argument against a NaN: a NaN standard or range drives at 0.3 V.
    const double current = k * (resistance + kSourceResistance) * currentRange;
    // A short has no voltage across it, so only the current limit counts, and the division below
    // is avoided.
    if (resistance == 0.0) {
        return std::min(kHighestDrive, current);
    }
    // Only R / (R + 50) of the drive reaches the standard. With k = 1, 950 Ohm, 0.01 A and 0.03 V
    // the current limit is 10 V and this one about 0.0316 V, which wins over 0.3 V.
    const double voltage = k * voltageRange * (resistance + kSourceResistance) / resistance;
    return std::min(std::min(kHighestDrive, current), voltage);
}

std::string MessageList::text(bool withProgress) const {
    std::string joined;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        joined += (i == 0 ? "" : "\n") + entries_[i].text;
    }
    if (withProgress) {
        char progress[64];
        std::snprintf(progress, sizeof progress, "Progress: %.0f%%", progressFraction_ * 100.0);
        joined += (entries_.empty() ? "" : "\n") + std::string(progress);
    }
    return joined;
}

std::string plainText(std::string text) {
    const std::string entity = "&#8486;";
    // The search can resume at the same place because the replacement does not contain the entity.
    for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at)) {
        text.replace(at, entity.size(), "Ohm");
    }
    return text;
}

bool validateLoads(const ImpedanceSettings& settings, MessageList& messages) {
    if (settings.mode != IMPEDANCE_CALIB_LLL) {
        return true;
    }
    for (std::size_t k = 0; k < 3; ++k) {
        // One load with a capacitance above 1e-10 is enough to skip all the resistance checks
        // below.
        if (settings.loads[k].second > 1e-10) {
            return true;
        }
    }
    bool valid = true;
    // Notes the refusal and goes on, so that one call reports every problem it finds.
    const auto refuse = [&](const std::string& text) {
        messages.add(0, text);
        valid = false;
    };
    for (std::size_t k = 0; k < 3; ++k) {
        const double r = settings.loads[k].first;
        const std::string name = "Load R" + std::to_string(k + 1);
        if (r < 0.1) {
            refuse(name + " is too close to the Short. Please set it above 100m&#8486;.");
        }
        if (r > 1e8) {
            refuse(name + " is too close to the Open. Please set it below 100M&#8486;.");
        }
    }
    // Two loads must differ by a factor of at least 10: 100 and 500 fail, 100 and 1000 pass. The
    // test of b keeps a zero out of the division.
    const auto tooClose = [](double a, double b) { return b > 0.0 && a / b > 0.1 && a / b < 10.0; };
    const double r1 = settings.loads[0].first;
    const double r2 = settings.loads[1].first;
    const double r3 = settings.loads[2].first;
    if (tooClose(r1, r2)) {
        refuse("Load values R1 and R2 are too close to each other.");
    }
    if (tooClose(r1, r3)) {
        refuse("Load values R1 and R3 are too close to each other.");
    }
    if (tooClose(r2, r3)) {
        refuse("Load values R2 and R3 are too close to each other.");
    }
    return valid;
}

namespace {

// The decade of the reactive estimate: [band, 10 band) when the grid has a point there, else the decade
// from the grid's first point at or above the lower of band and a tenth of its highest frequency.
std::pair<double, double> reactiveDecade(const std::vector<double>& grid, std::size_t points, double band) {
    // The grid must be in rising order, as the searches are binary. With band 2000, a grid from 50
    // kHz to 5 MHz has no point in the decade, so it starts at 50 kHz; a grid ending at 1 kHz
    // starts at its first point from 100 Hz up.
    const auto first = grid.begin();
    const auto last = grid.begin() + static_cast<std::ptrdiff_t>(points);
    if (first == last) {
        return {band, 10.0 * band};
    }
    const auto atBand = std::lower_bound(first, last, band);
    if (atBand != last && *atBand < 10.0 * band) {
        return {band, 10.0 * band};
    }
    // For positive frequencies the value sought is below the highest one, so a point is found and
    // may be dereferenced.
    const double from = *std::lower_bound(first, last, std::min(band, *(last - 1) / 10.0));
    return {from, 10.0 * from};
}

}  // namespace

TraceEstimate estimateTrace(const std::vector<double>& grid, const std::vector<double>& realz,
                            const std::vector<double>& imagz, const StandardPair& reference,
                            const std::vector<uint64_t>& flags) {
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    constexpr uint64_t kUnderflowFlags = 0x1000040;
    constexpr double kResistanceBandTop = 100000.0;
    const double r = reference.first;
    TraceEstimate estimate;
    estimate.parallel = r > 100.0;
    // The corner frequency of r with 1e-11 F in parallel, but at least 2000 Hz: 1e6 Ohm gives
    // about 15.9 kHz.
    const double band = estimate.parallel ? std::max(2000.0, 1.0 / (kTwoPi * r * 1e-11)) : 2000.0;
    const std::size_t points = std::min({grid.size(), realz.size(), imagz.size()});
    estimate.resistanceBelow = std::min(band, kResistanceBandTop);
    std::tie(estimate.reactiveFrom, estimate.reactiveBelow) = reactiveDecade(grid, points, band);
    double resistanceSum = 0.0;
    double reactiveSum = 0.0;
    std::size_t resistanceCount = 0;
    std::size_t reactiveCount = 0;
    for (std::size_t i = 0; i < points; ++i) {
        const double f = grid[i];
        const double x = realz[i];
        const double y = imagz[i];
        if (f < estimate.resistanceBelow) {
            if (!estimate.parallel) {
                resistanceSum += x;
                ++resistanceCount;
            } else {
                if (std::abs(x) >= 1e-12) {
                    // The squared magnitude over the real part is the resistance of the equivalent
                    // parallel circuit. Points with a real part near zero are left out, as they
                    // would swamp the mean.
                    resistanceSum += (x * x + y * y) / std::abs(x);
                    ++resistanceCount;
                }
                if (i < flags.size() && (flags[i] & kUnderflowFlags) != 0) {
                    estimate.voltageUnderflow = true;
                }
            }
        }
        if (f < estimate.reactiveFrom || f >= estimate.reactiveBelow) {
            continue;
        }
        // Only points whose sign fits the model count: a negative imaginary part for a parallel
        // capacitance, a positive one for a series inductance. If none fits, the estimate is NaN.
        if (estimate.parallel && y < 0.0) {
            reactiveSum += y / ((x * x + y * y) * (-kTwoPi * f));
            ++reactiveCount;
        } else if (!estimate.parallel && y > 0.0) {
            reactiveSum += y / (kTwoPi * f);
            ++reactiveCount;
        }
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    estimate.resistance = resistanceCount > 0 ? resistanceSum / static_cast<double>(resistanceCount) : nan;
    estimate.reactive = reactiveCount > 0 ? reactiveSum / static_cast<double>(reactiveCount) : nan;
    return estimate;
}

void checkTraceEstimate(const TraceEstimate& estimate, const StandardPair& reference, bool internalTwoTerminal) {
    // Without a resistance estimate nothing is judged, not even an underflow.
    if (std::isnan(estimate.resistance)) {
        return;
    }
    if (estimate.voltageUnderflow) {
        BOOST_THROW_EXCEPTION(QOException(
            "Detected a voltage underflow indicating an open terminal on the DUT. Often observed if a 4T is used "
            "for open calibration by mistake."));
    }
    const double r = reference.first;
    const double m = estimate.resistance;
    const double offset = internalTwoTerminal ? 100.0 : 0.0;
    if (r > 100000.0) {
        if (m < 950000.0) {
            BOOST_THROW_EXCEPTION(QOException("Too small measurement value during calibration."));
        }
    } else if (r > 10.0) {
        // Five per cent either way: r = 100 with the offset of 100 accepts 190 to 210.
        if (m > 1.05 * (offset + r) || m < 0.95 * (offset + r)) {
            BOOST_THROW_EXCEPTION(QOException("Measurement value out of tolerance."));
        }
    } else if (m > 1.05 * (offset + 10.0)) {
        // Up to 10 Ohm there is only an upper limit, 10.5 or, with the offset, 115.5.
        BOOST_THROW_EXCEPTION(QOException("Too big measurement value during calibration."));
    }
}

}  // namespace kelvor
