#pragma once

#include "wave/DataProcessorWaveSVGBase.hpp"
#include "wave/DecimationPyramid.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kelvor {

// The time trend of a plotter wave: samples by instrument time stamp in a pyramid that holds the plot's
// history; drawn relative to xOrigin, the plot's newest time.
class DataProcessorWaveSVGTimestamp : public DataProcessorWaveSVGBase {
public:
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

    // Appends unless the value is NaN; with flags, NaN values too.
    void addSample(uint64_t timestamp, double value);
    void addSample(uint64_t timestamp, double value, int32_t flags);
    // Appends value(s) of the samples [first, last) (in time order, with a `timestamp`) as addSample one by
    // one would: NaN values skipped.
    template <class Samples, class Value>
    void addSamples(const Samples& samples, std::size_t first, std::size_t last, const Value& value) {
        // Only grows: written without a branch per sample, the NaN ones overwritten by the next.
        if (run.size() < last - first) {
            run.resize(last - first);
        }
        std::size_t n = 0;
        for (std::size_t i = first; i < last; ++i) {
            const double y = value(samples[i]);
            run[n] = SampleElement<uint64_t, double>{samples[i].timestamp, y};
            n += std::isnan(y) ? 0 : 1;
        }
        pyramid.addSamples(run.data(), n);
    }
    // Trims the pyramid to the history window and sets resume to the newest time stamp held, so that the
    // converter appends only newer samples. A clock base that is not positive and finite trims nothing.
    bool prepareAppend(uint64_t& resume, uint64_t expectedCount, double clockBase);
    // A raw x bound (ticks relative to xOrigin) as a time stamp, saturated.
    uint64_t ticks(double v) const;

    DecimationPyramid<uint64_t, double> pyramid;

private:
    std::vector<FlaggedPoint<uint64_t, double>> flaggedPoints;
    // The samples of addSamples on their way into the pyramid.
    std::vector<SampleElement<uint64_t, double>> run;
};

// The values of the oldest and the newest raw sample with min(a, b) <= x <= max(a, b), the one at the
// smaller x first whatever the order of a and b (a statistics record marks a reversed range itself);
// NaN when there is none.
template <class X, class Y>
std::pair<double, double> firstLastValues(const DecimatorLevel<SampleElement<X, Y>, X, Y>& raw, X a, X b);

}  // namespace kelvor
