/*
 * Sorts raw values into rows of equal height on the plot's y axis and derives count, mean and
 * standard deviation from them. configure fixes the linear map from mapped value to row, add
 * applies it, and standardDeviation inverts it to get back from a row to a physical value. The
 * mean comes from a running sum instead, so it also covers values that fall outside the rows.
 * configure must run before add, since without bins nothing can land.
 */
#include "wave/Histogram.hpp"

#include "base/Exception.hpp"
#include "client/QOAPIException.hpp"
#include "wave/ScreenMapping.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvor {

void Histogram::configure(uint64_t n, double b, double c, int64_t mapping, double d, bool power) {
    inBinCount = 0;
    valueCount = 0;
    valueSum = 0.0;
    bins.assign(n, 0);
    valueOffset = c;
    valueScale = d;
    axisMapping = mapping;
    powerSignal = power;
    // On a logarithmic axis the scale becomes a summand: with log10 and d = 0.001 it adds -3 to
    // the mapped value, so it belongs in the offset. On a linear axis it stays a factor: b = 2, d
    // = 0.5, c = 3 puts raw 4 at 4 * 1 + 6 = row 10.
    if (mapping == kLog10Mapping || mapping == kDbMapping) {
        binsPerUnit = b;
        binOffset = (mappedValue(d, static_cast<int32_t>(mapping), power) + c) * b;
    } else {
        binsPerUnit = b * d;
        binOffset = b * c;
    }
}

// Empties the bins but keeps their number and the axis map, so add can go on without another
// configure.
void Histogram::reset() {
    inBinCount = 0;
    valueCount = 0;
    valueSum = 0.0;
    std::fill(bins.begin(), bins.end(), 0);
}

void Histogram::add(double value) {
    const bool logarithmic = axisMapping == kLog10Mapping || axisMapping == kDbMapping;
    if (logarithmic && !(value > 0.0)) {
        return;
    }
    const double m = mappedValue(value, static_cast<int32_t>(axisMapping), powerSignal);
    const double position = m * binsPerUnit + binOffset;
    // Counted before the range check, so count and sum include values off the plot. The sum takes
    // the unmapped value, which keeps the mean in physical units on a logarithmic axis too.
    ++valueCount;
    valueSum += value * valueScale;
    // Rounding is only defined for positions near the bins: NaN, infinite and far values land in none.
    if (!(position > -1.0 && position < static_cast<double>(bins.size()) + 1.0)) {
        return;
    }
    // Row k collects positions around k, not from k upwards: with 100 bins, 99.4 lands in row 99,
    // while 99.5 rounds to 100 and is dropped.
    const int64_t index = roundHalfAway(position);
    if (index >= 0 && static_cast<uint64_t>(index) < bins.size()) {
        ++bins[static_cast<std::size_t>(index)];
        ++inBinCount;
    }
}

uint32_t Histogram::maxBinCount() const {
    // max_element returns the end iterator for an empty vector, which must not be dereferenced.
    return bins.empty() ? 0 : *std::max_element(bins.begin(), bins.end());
}

double Histogram::mean() const {
    return valueCount == 0 ? std::numeric_limits<double>::quiet_NaN()
                           : valueSum / static_cast<double>(valueCount);
}

double Histogram::standardDeviation() const {
    // With 10000 values, 9995 in bins pass and 9980 do not. The first two tests also keep both
    // divisions below away from zero.
    if (inBinCount <= 100 || binsPerUnit == 0.0 ||
        !(static_cast<double>(inBinCount) > 0.999 * static_cast<double>(valueCount)) ||
        axisMapping != kLinearMapping) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    const double average = mean();
    double sum = 0.0;
    for (std::size_t k = 0; k < bins.size(); ++k) {
        // Undoes the map of add, then scales: with offset 6, one bin per raw unit and scale 0.5,
        // row 10 gives (10 - 6) / 1 * 0.5 = 2.
        const double centre = ((static_cast<double>(k) - binOffset) / binsPerUnit) * valueScale;
        sum += bins[k] * (centre - average) * (centre - average);
    }
    return std::sqrt(sum / static_cast<double>(inBinCount - 1));
}

double Histogram::getParameter(const std::string& name) const {
    if (name == "count") {
        // Only values that landed in a bin, whereas "avg" covers those outside as well.
        return static_cast<double>(inBinCount);
    }
    if (name == "avg") {
        return mean();
    }
    if (name == "std") {
        return standardDeviation();
    }
    BOOST_THROW_EXCEPTION(QOAPIException("Illegal parameter name " + name + ".", 0x8000));
}

}  // namespace kelvor
