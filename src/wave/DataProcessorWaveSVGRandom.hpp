#pragma once

#include "wave/DataProcessorWaveSVGBase.hpp"

#include <vector>

namespace kelvor {

// A wave whose x values come in any order (a sweep that scans back and forth or at random): the points
// are kept as they came and every question scans them all; nothing is decimated.
class DataProcessorWaveSVGRandom : public DataProcessorWaveSVGBase {
public:
    // Takes the axes, mapping and settings of the prototype; statistics and points start empty.
    explicit DataProcessorWaveSVGRandom(const DataProcessorBase& prototype)
        : DataProcessorWaveSVGBase(prototype) {}

    void updateDataRange() override;
    void writeText(std::ostream& out) override;
    void findPeaks(double from, double to, PeakFilter& filter) override;
    void computeStatistics(double from, double to, WaveStatistics& record) override;
    uint64_t decimationLevel(double, double, uint64_t) override { return 0; }
    void clearData(uint64_t expectedCount, bool decimate) override;
    void fillBins(double, double) override {}
    void fillPoints(double from, double to) override;
    void fillHistogram(double from, double to) override;
    void shrinkBuffers() override;
    void addPoint(double x, double y) override;
    void addPoint(double x, double y, int32_t flags) override;

    const std::vector<FlaggedPoint<double, double>>& storedPoints() const { return pointList; }

private:
    // Appends the point unless it cannot be drawn; true when it was not appended.
    bool emit(bool move, const FlaggedPoint<double, double>& point);

    std::vector<FlaggedPoint<double, double>> pointList;
};

}  // namespace kelvor
