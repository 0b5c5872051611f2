#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kelvor {

// The strongest peaks of a wave's visible data, highest first, in physical units.
struct PeakFilter {
    using Peak = std::pair<double, double>;  // position, height

    // Peak searches cost a comparison of every pair of peaks when the markers are drawn: a count from
    // outside is capped here.
    static constexpr uint64_t kMaxPeakCount = 100;

    uint64_t peakCountLimit = 10;
    std::vector<Peak> peaks;
    double xOffset = 0.0;
    double xScale = 1.0;
    double yScale = 1.0;

    void setPeakCountLimit(uint64_t n);
    void clear() { peaks.clear(); }
    // A raw candidate; keeps the list ordered by falling height and at most peakCountLimit long.
    void insertPeak(double x, double y);
    // "pos/<i>" and "height/<i>"; NaN beyond the list. Other names raise QOAPIException.
    double getParameter(const std::string& name) const;
};

}  // namespace kelvor
