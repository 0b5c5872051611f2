/*
 * Holds the results of a sweep as named columns with one entry per sweep point, and post-processes
 * them. The constructor creates the columns that belong to the result type. The fill methods then
 * write one point at a time, taking mean, standard deviation and power from a list of accumulators
 * whose positions have fixed meanings. unwrap and applyReference work on a whole column
 * afterwards. NaN stands for a missing value throughout the floating-point columns, and the
 * arithmetic carries it along.
 */
#include "node/SweeperWave.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <stdexcept>

#include "node/NodeErrors.hpp"

namespace kelvor {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The lists are built once and returned by reference. Their names must match what the fill methods
// write: fillQuantity appends "stddev" and "pwr" to a base name, so a new quantity needs all three
// entries here. Any type but the first two gets the impedance list, which relies on the
// constructor having refused unknown types.
const std::vector<std::string>& doubleSignalNames(CoreSweeperWave::SweepResultType_enum type) {
    static const std::vector<std::string> value{"grid", "bandwidth", "value", "stddev", "pwr"};
    static const std::vector<std::string> demod{"grid",
                                                "bandwidth",
                                                "tc",
                                                "tcmeas",
                                                "settling",
                                                "x",
                                                "xstddev",
                                                "xpwr",
                                                "y",
                                                "ystddev",
                                                "ypwr",
                                                "r",
                                                "rstddev",
                                                "rpwr",
                                                "phase",
                                                "phasestddev",
                                                "phasepwr",
                                                "frequency",
                                                "frequencystddev",
                                                "frequencypwr",
                                                "auxin0",
                                                "auxin0stddev",
                                                "auxin0pwr",
                                                "auxin1",
                                                "auxin1stddev",
                                                "auxin1pwr"};
    static const std::vector<std::string> impedance{
        "grid",         "bandwidth",    "tc",          "tcmeas",          "settling",
        "realz",        "realzstddev",  "realzpwr",    "imagz",           "imagzstddev",
        "imagzpwr",     "absz",         "abszstddev",  "abszpwr",         "phasez",
        "phasezstddev", "phasezpwr",    "frequency",   "frequencystddev", "frequencypwr",
        "param0",       "param0stddev", "param0pwr",   "param1",          "param1stddev",
        "param1pwr",    "drive",        "drivestddev", "drivepwr",        "bias",
        "biasstddev",   "biaspwr"};
    switch (type) {
        case CoreSweeperWave::SWEEP_RESULT_VALUE:
            return value;
        case CoreSweeperWave::SWEEP_RESULT_DEMOD:
            return demod;
        default:
            return impedance;
    }
}

// Integer columns are kept apart from the floating-point ones so that 64-bit time stamps stay
// exact; a double holds whole numbers without gaps only up to 2^53.
const std::vector<std::string>& uintSignalNames(CoreSweeperWave::SweepResultType_enum type) {
    static const std::vector<std::string> value{"count"};
    static const std::vector<std::string> demod{"count", "settimestamp", "nexttimestamp"};
    static const std::vector<std::string> impedance{"count", "settimestamp", "nexttimestamp", "flags"};
    switch (type) {
        case CoreSweeperWave::SWEEP_RESULT_VALUE:
            return value;
        case CoreSweeperWave::SWEEP_RESULT_DEMOD:
            return demod;
        default:
            return impedance;
    }
}

// A list too short for the requested position raises std::out_of_range instead of reading past its
// end.
const EventStatistics& accumulatorAt(const std::vector<EventStatistics>& statistics, uint64_t which) {
    if (which >= statistics.size()) {
        throw std::out_of_range("invalid vector<T> subscript");
    }
    return statistics[which];
}

// The column never grows here: an index at or beyond the size it was created with raises
// std::out_of_range.
template <typename Vector>
void setAt(Vector& signal, uint64_t index, typename Vector::value_type value) {
    if (index >= signal.size()) {
        throw std::out_of_range("invalid vector<T> subscript");
    }
    signal[index] = value;
}

// Without any sample there is no mean, and NaN keeps such a point apart from a measured 0.
double meanOf(const EventStatistics& a) {
    return a.count != 0 ? a.mean : kNaN;
}
// The divisor is count - 1, so at least two samples are needed and fewer give NaN. A count of 3
// with m2 of 8 gives sqrt(8 / 2) = 2.
double stddevOf(const EventStatistics& a) {
    return a.count >= 2 ? std::sqrt(a.m2 / static_cast<double>(a.count - 1)) : kNaN;
}
// The mean of the squares, not the square of the mean: a count of 4 with sumSquares of 36 gives 9.
double pwrOf(const EventStatistics& a) {
    return a.count != 0 ? a.sumSquares / static_cast<double>(a.count) : kNaN;
}

}  // namespace

CoreSweeperWave::CoreSweeperWave(SweepResultType_enum type, uint64_t points, uint8_t waveFlags,
                                 uint8_t sweepMode, uint8_t bandwidthMode)
    : sweepmode(sweepMode), bandwidthmode(bandwidthMode) {
    // This check must come before the name lists are chosen, because they would treat an unknown
    // type as impedance.
    if (type > SWEEP_RESULT_IMPEDANCE) {
        BOOST_THROW_EXCEPTION(QOAPIException("Unknown type for sweeper wave."));
    }
    samplecount = points;
    flags = waveFlags;
    sampleformat = type;
    doubleSignals = detail::makeDoubleSignals(doubleSignalNames(type), points);
    uintSignals = detail::makeUintSignals(uintSignalNames(type), points);
}

// An unknown name is logged and the value dropped, while a bad index on a known name raises
// std::out_of_range. A misspelt name therefore leaves its column unfilled without stopping the
// caller.
void CoreSweeperWave::setDoubleSignal(const std::string& name, double value, uint64_t index) {
    auto found = doubleSignals.find(name);
    if (found == doubleSignals.end()) {
        detail::logSignalNotFound(name);
        return;
    }
    setAt(found->second, index, value);
}

void CoreSweeperWave::setUintSignal(const std::string& name, uint64_t value, uint64_t index) {
    auto found = uintSignals.find(name);
    if (found == uintSignals.end()) {
        detail::logSignalNotFound(name);
        return;
    }
    setAt(found->second, index, value);
}

// Writes the three columns of one quantity, so "x" fills "x", "xstddev" and "xpwr". The
// accumulator is fetched first, so a list that is too short raises before any of the three is
// written.
void CoreSweeperWave::fillQuantity(const std::string& name, const std::vector<EventStatistics>& statistics,
                                   uint64_t which, uint64_t index) {
    const EventStatistics& a = accumulatorAt(statistics, which);
    setDoubleSignal(name, meanOf(a), index);
    setDoubleSignal(name + "stddev", stddevOf(a), index);
    setDoubleSignal(name + "pwr", pwrOf(a), index);
}

void CoreSweeperWave::fillValueSignals(uint64_t pointTimestamp, double grid, double bandwidth,
                                       const std::vector<EventStatistics>& statistics, uint64_t index) {
    // The wave has a single time stamp, so the point filled last determines it.
    timestamp = pointTimestamp;
    setDoubleSignal("grid", grid, index);
    setDoubleSignal("bandwidth", bandwidth, index);
    // The value type names its columns plain "stddev" and "pwr", without a prefix, which is why
    // fillQuantity cannot be used here.
    const EventStatistics& a = accumulatorAt(statistics, 0);
    setDoubleSignal("value", meanOf(a), index);
    setDoubleSignal("stddev", stddevOf(a), index);
    setDoubleSignal("pwr", pwrOf(a), index);
}

// Writes the columns that demodulator and impedance results share. Accumulator 0 must exist, as
// its sample count stands for the whole point.
void CoreSweeperWave::fillPointHeader(uint64_t pointTimestamp, double grid, double bandwidth,
                                      const std::vector<EventStatistics>& statistics, double tc,
                                      double tcmeas, double settling, uint64_t settimestamp,
                                      uint64_t nexttimestamp, uint64_t index) {
    timestamp = pointTimestamp;
    setDoubleSignal("grid", grid, index);
    setDoubleSignal("bandwidth", bandwidth, index);
    setUintSignal("count", accumulatorAt(statistics, 0).count, index);
    setDoubleSignal("tc", tc, index);
    setDoubleSignal("tcmeas", tcmeas, index);
    setDoubleSignal("settling", settling, index);
    setUintSignal("settimestamp", settimestamp, index);
    setUintSignal("nexttimestamp", nexttimestamp, index);
}

void CoreSweeperWave::fillDemodSignals(uint64_t pointTimestamp, double grid, double bandwidth,
                                       const std::vector<EventStatistics>& statistics, double tc,
                                       double tcmeas, double settling, uint64_t settimestamp,
                                       uint64_t nexttimestamp, uint64_t index) {
    fillPointHeader(pointTimestamp, grid, bandwidth, statistics, tc, tcmeas, settling, settimestamp,
                    nexttimestamp, index);
    // Accumulator 3 is the sweep module's own and not shown.
    static const std::pair<const char*, uint64_t> quantities[] = {
        {"x", 0}, {"y", 1}, {"r", 4}, {"phase", 5}, {"frequency", 2}, {"auxin0", 6}, {"auxin1", 7}};
    // The pair {"r", 4} fills "r", "rstddev" and "rpwr" from accumulator 4. The highest position
    // used is 7, so the list needs at least 8 entries.
    for (const auto& [name, which] : quantities) {
        fillQuantity(name, statistics, which, index);
    }
}

void CoreSweeperWave::fillImpedanceSignals(uint64_t pointTimestamp, double grid, double bandwidth,
                                           const std::vector<EventStatistics>& statistics, double tc,
                                           double tcmeas, double settling, uint64_t settimestamp,
                                           uint64_t nexttimestamp, uint64_t index) {
    fillPointHeader(pointTimestamp, grid, bandwidth, statistics, tc, tcmeas, settling, settimestamp,
                    nexttimestamp, index);
    // The first seven positions mean the same as for a demodulator, with impedance names; drive
    // and bias follow at 8 and 9. With the flags at position 10 the list needs at least 11
    // entries.
    static const std::pair<const char*, uint64_t> quantities[] = {
        {"realz", 0},  {"imagz", 1},  {"absz", 4},  {"phasez", 5}, {"frequency", 2},
        {"param0", 6}, {"param1", 7}, {"drive", 8}, {"bias", 9}};
    for (const auto& [name, which] : quantities) {
        fillQuantity(name, statistics, which, index);
    }
    // The sweep module passes the sample flags in the count word of its eleventh accumulator.
    setUintSignal("flags", accumulatorAt(statistics, 10).count, index);
}

// Works in place. A jump of more than pi between neighbouring measured values is taken as a wrap
// and moves all later values by a full turn. Values 3.0 and -3.0 differ by -6.0, so the offset
// becomes about 6.283 and the second value about 3.283.
void CoreSweeperWave::unwrap(const std::string& name) {
    const auto found = doubleSignals.find(name);
    if (found == doubleSignals.end()) {
        detail::logSignalNotFound(name);
        return;
    }
    constexpr double pi = 3.141592653589793;
    double offset = 0.0;
    // Starting from 0 leaves a first value between -pi and pi unchanged.
    double previous = 0.0;
    for (double& value : found->second) {
        if (std::isnan(value)) {
            // previous keeps the last measured value, so the step is taken across the hole.
            continue;
        }
        const double step = value - previous;
        if (step < -pi) {
            offset += 2.0 * pi;
        }
        if (step > pi) {
            offset -= 2.0 * pi;
        }
        // The value must be remembered before the offset is added; otherwise the next step would
        // compare a shifted value with an unshifted one and see a false jump.
        previous = value;
        value += offset;
    }
}

// The search finds the first grid point not below x, so x lies above point k - 1 and at or below
// point k. The two therefore differ, and the division is never by zero, even with repeated grid
// points. Grid 1, 2, 4 with values 10, 20, 40 and x 3 gives k = 2 and 20 / 2 * 1 + 20 = 30.
double interpolate(const std::vector<double>& grid, const std::vector<double>& values, double x) {
    const auto found = std::lower_bound(grid.begin(), grid.end(), x);
    if (found == grid.end()) {
        return kNaN;
    }
    const auto k = static_cast<std::size_t>(found - grid.begin());
    if (k >= values.size()) {
        return kNaN;
    }
    // With no point to the left, only an exact hit on the first grid point has a value. A NaN x
    // also ends up here and gives NaN.
    if (k == 0) {
        return grid[0] == x ? values[0] : kNaN;
    }
    return (values[k] - values[k - 1]) / (grid[k] - grid[k - 1]) * (x - grid[k - 1]) + values[k - 1];
}

// Overwrites the data signal point by point; a mode outside 1 to 4 leaves it untouched. Points
// whose grid value lies outside the reference grid become NaN, since the interpolated reference is
// NaN there.
void CoreSweeperWave::applyReference(const CoreSweeperWave& reference, const std::string& gridName,
                                     const std::string& dataName, int mode) {
    if (mode < 1 || mode > 4) {
        return;
    }
    const std::vector<double>& g = getSignal(gridName);
    std::vector<double>& d = getSignal(dataName);
    const std::vector<double>& referenceGrid = reference.getSignal(gridName);
    const std::vector<double>& referenceData = reference.getSignal(dataName);
    // The partner signal of the complex ratio: y for the in-phase mode, x for the quadrature mode.
    std::vector<double>* partner = nullptr;
    const std::vector<double>* referencePartner = nullptr;
    // Modes 1 and 4 need no partner and leave both pointers null; the default branch below, which
    // dereferences them, is reached by modes 2 and 3 alone.
    if (mode == 2 || mode == 3) {
        const char* partnerName = mode == 2 ? "y" : "x";
        partner = &getSignal(partnerName);
        referencePartner = &reference.getSignal(partnerName);
    }
    for (std::size_t i = 0; i < d.size(); ++i) {
        const double gi = i < g.size() ? g[i] : kNaN;
        const double f = interpolate(referenceGrid, referenceData, gi);
        switch (mode) {
            case 1:
                // A zero reference gives NaN, not an infinity.
                d[i] = f == 0.0 ? kNaN : d[i] / f;
                break;
            case 4:
                d[i] = d[i] - f;
                break;
            default: {
                const double h = interpolate(referenceGrid, *referencePartner, gi);
                double& p = i < partner->size() ? (*partner)[i] : d[i];
                // The complex ratio is undefined only when both reference parts are 0, and then
                // both signals lose the point. p is a reference, so the NaN reaches the partner
                // column; in the other branches the partner is just read.
                if (f == 0.0 && h == 0.0) {
                    d[i] = kNaN;
                    p = kNaN;
                } else if (mode == 2) {
                    // Here d is the real part and p the imaginary one: 4 + 2i over 2 + 0i is 2 +
                    // 1i, so d becomes 2.
                    d[i] = (std::complex<double>(d[i], p) / std::complex<double>(f, h)).real();
                } else {
                    // Here d is the imaginary part, so the operands change places: the same
                    // numbers give 1.
                    d[i] = (std::complex<double>(p, d[i]) / std::complex<double>(h, f)).imag();
                }
            }
        }
    }
}

}  // namespace kelvor
