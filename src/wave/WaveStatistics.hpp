#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace kelvor {

// Running statistics of one x range of a wave, in raw units; read in physical units by name.
struct WaveStatistics {
    double mean = 0.0;
    double m2 = 0.0;
    double min = 0.0;
    double max = 0.0;
    double lastX = 0.0;
    double lastY = 0.0;
    // Twice the trapezoid integral of the points given to addPoint.
    double area2 = std::numeric_limits<double>::quiet_NaN();
    uint64_t count = 0;
    // Index 0 and 1: the wave's value at the start and at the end of the range.
    std::vector<double> values;
    bool reversed = false;
    double thd = std::numeric_limits<double>::quiet_NaN();
    double yScale = 1.0;

    void clear();
    void addPoint(double x, double y);
    void setValue(uint64_t index, double x, double value);
    // Folds in the summary of n more values (Chan's pairwise update).
    void addSummary(uint64_t n, double minValue, double maxValue, double meanValue, double m2Value);

    double scaledMean() const;
    double standardDeviation() const;
    // "count", "min", "max", "avg", "std", "int", "vcursor/0", "vcursor/1", "vcursor/delta",
    // "vcursor/ratio", "thd"; any other name raises QOAPIException "Illegal parameter name <name>.".
    double getParameter(const std::string& name) const;
};

}  // namespace kelvor
