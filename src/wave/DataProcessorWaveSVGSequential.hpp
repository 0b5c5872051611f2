#pragma once

#include "wave/DataProcessorWaveSVGBase.hpp"
#include "wave/DecimationPyramid.hpp"

#include <vector>

namespace kelvor {

// A wave over a sweep parameter or frequency, in the order of the sweep. A copy shares the pyramid's
// levels with its source: the sweeper draws each history entry through a copy made for one render.
class DataProcessorWaveSVGSequential : public DataProcessorWaveSVGBase {
public:
    DataProcessorWaveSVGSequential() = default;
    DataProcessorWaveSVGSequential(const DataProcessorWaveSVGSequential&) = default;

    void updateDataRange() override;
    void writeText(std::ostream& out) override;
    void findPeaks(double from, double to, PeakFilter& filter) override;
    void computeStatistics(double from, double to, WaveStatistics& record) override;
    uint64_t decimationLevel(double from, double to, uint64_t budget) override;
    void clearData(uint64_t expectedCount, bool decimate) override;
    void fillBins(double from, double to) override;
    void fillPoints(double from, double to) override;
    void fillHistogram(double from, double to) override;
    void shrinkBuffers() override;
    void addPoint(double x, double y) override;
    void addPoint(double x, double y, int32_t flags) override;

    DecimationPyramid<double, double> pyramid;

private:
    std::vector<FlaggedPoint<double, double>> flaggedPoints;
};

}  // namespace kelvor
