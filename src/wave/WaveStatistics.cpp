/*
 * Gathers running statistics of a wave, either point by point or from ready summaries of many
 * points, and hands them out by name. Values are kept unscaled, and yScale is applied on reading,
 * except for the count and thd. Statistics that lack the data they need read as NaN, not as zero.
 */
#include "wave/WaveStatistics.hpp"

#include "base/Exception.hpp"
#include "client/QOAPIException.hpp"

#include <cmath>

namespace kelvor {

namespace {

constexpr double kStatsNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

void WaveStatistics::clear() {
    mean = m2 = min = max = lastX = lastY = 0.0;
    count = 0;
    // Stays NaN until the first addPoint on an empty object, so data that came only through
    // addSummary has no integral.
    area2 = kStatsNaN;
    thd = kStatsNaN;
    reversed = false;
    values.clear();
}

void WaveStatistics::addPoint(double x, double y) {
    if (count == 0) {
        min = max = y;
        lastX = x;
        lastY = y;
        area2 = 0.0;
    } else {
        // Twice the area of the trapezoid between the two points; getParameter halves the sum.
        area2 += (y + lastY) * (x - lastX);
        lastX = x;
        lastY = y;
        if (y > max) {
            max = y;
        } else if (y < min) {
            min = y;
        }
    }
    ++count;
    // Welford's update: d uses the old mean, the last line both means. The values 2, 4, 6 give
    // mean 4 and m2 0 + 2 + 6 = 8, thus a deviation of sqrt(8 / 2) = 2 before scaling.
    const double d = y - mean;
    mean += d / static_cast<double>(count);
    m2 += (y - mean) * d;
}

void WaveStatistics::setValue(uint64_t index, double /*x*/, double value) {
    if (index >= values.size()) {
        // Indexes passed over hold NaN, so a cursor that was not set reads as missing.
        values.resize(index + 1, kStatsNaN);
    }
    values[index] = value;
}

void WaveStatistics::addSummary(uint64_t n, double minValue, double maxValue, double meanValue,
                                double m2Value) {
    if (count == 0) {
        count = n;
        min = minValue;
        max = maxValue;
        mean = meanValue;
        m2 = m2Value;
        return;
    }
    if (n == 0) {
        return;
    }
    if (maxValue > max) {
        max = maxValue;
    }
    if (minValue < min) {
        min = minValue;
    }
    const double c = static_cast<double>(count);
    const double added = static_cast<double>(n);
    const double total = c + added;
    // Taken before mean changes, as m2 needs the old distance. Merging 2 points (mean 3, m2 2)
    // with 1 point (mean 6, m2 0) gives mean 4 and m2 9 * 1 * 2 / 3 + 0 + 2 = 8.
    const double delta = meanValue - mean;
    mean = (c * mean + added * meanValue) / total;
    m2 = delta * delta * added * c / total + m2Value + m2;
    count += n;
}

double WaveStatistics::scaledMean() const {
    return count != 0 ? yScale * mean : kStatsNaN;
}

double WaveStatistics::standardDeviation() const {
    if (count < 3) {
        return kStatsNaN;
    }
    return std::sqrt(m2 / static_cast<double>(count - 1)) * yScale;
}

double WaveStatistics::getParameter(const std::string& name) const {
    const auto valueAt = [this](std::size_t i) {
        std::size_t index = i;
        if (reversed) {
            // Swaps the two cursors. Works for 0 and 1 only, since the unsigned index would wrap
            // beyond that.
            index = 1 - i;
        }
        return index < values.size() ? values[index] * yScale : kStatsNaN;
    };
    if (name == "count") {
        return static_cast<double>(count);
    }
    if (name == "min") {
        return count != 0 ? min * yScale : kStatsNaN;
    }
    if (name == "max") {
        return count != 0 ? max * yScale : kStatsNaN;
    }
    if (name == "avg") {
        return scaledMean();
    }
    if (name == "std") {
        return standardDeviation();
    }
    if (name == "int") {
        return count != 0 ? 0.5 * area2 * yScale : kStatsNaN;
    }
    if (name == "vcursor/0") {
        return valueAt(0);
    }
    if (name == "vcursor/1") {
        return valueAt(1);
    }
    if (name == "vcursor/delta") {
        return valueAt(1) - valueAt(0);
    }
    if (name == "vcursor/ratio") {
        const double first = valueAt(0);
        return first == 0.0 ? kStatsNaN : valueAt(1) / first;
    }
    if (name == "thd") {
        return thd;
    }
    BOOST_THROW_EXCEPTION(QOAPIException("Illegal parameter name " + name + ".", 0x8000));
}

}  // namespace kelvor
