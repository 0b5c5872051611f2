#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvor {

// The distribution of a wave's visible values over the pixel rows of the plot area: bin k is the row k
// rows above the bottom row.
class Histogram {
public:
    // n bins; b bins per mapped physical unit; c the axis shift; d physical units per raw unit.
    void configure(uint64_t n, double b, double c, int64_t mapping, double d, bool power);
    void reset();
    // A raw value; on a log10 or dB axis a value not above 0 is not counted at all.
    void add(double value);

    uint64_t binCount() const { return bins.size(); }
    uint32_t maxBinCount() const;
    uint32_t bin(std::size_t k) const { return bins[k]; }
    uint64_t inBins() const { return inBinCount; }
    uint64_t values() const { return valueCount; }
    double mean() const;
    // Of the row-quantised values, around the mean of all values; NaN unless at least 101 values landed
    // in bins, more than 0.999 of all did, and the axis is linear.
    double standardDeviation() const;
    // "count", "avg", "std"; any other name raises QOAPIException "Illegal parameter name <name>.".
    double getParameter(const std::string& name) const;

private:
    uint64_t inBinCount = 0;
    std::vector<uint32_t> bins;
    uint64_t valueCount = 0;
    double valueSum = 0.0;
    double valueOffset = 0.0;
    int64_t axisMapping = 0;
    double binsPerUnit = 1.0;
    double binOffset = 0.0;
    double valueScale = 1.0;
    bool powerSignal = false;
};

}  // namespace kelvor
