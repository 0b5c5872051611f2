#pragma once

#include "base/PathSignalPair.hpp"
#include "figure/SVGWaveOwnAxis.hpp"
#include "wave/DataProcessorWaveSVGTimestamp.hpp"
#include "wave/PlotterTimeBase.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace kelvor {

class LocalParameterBool;
class SVGPlotBase;

namespace impl {

// One streamed signal of a plotter plot: its node's samples go into a time-stamp processor with a
// decimation pyramid, drawn against the plot's time axis and the wave's own value range. Used under the
// session's lock only.
class SVGWavePlotter : public SVGWaveOwnAxis {
public:
    // The plot outlives its waves; the wave takes a copy of the plot's y range.
    SVGWavePlotter(const std::string& waveId, SVGPlotBase& plot, const PathSignalPair& waveSignal);

    // Binds the math parameters and the figure's run flag, "/local/<figure>/run".
    void init() override;
    // New data redraws the wave only while the figure runs.
    void handleChange(const std::string& path) override;
    void startPlotVisit() override;
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;

    void exportData(std::ostream& out) const override;

    // Moves the wave to the plot's newest time stamp.
    void setLatestTimestamp(uint64_t timestamp);
    uint64_t getLatestTimestamp() const { return latestTimestamp; }
    DataProcessorWaveSVGTimestamp& getProcessor() override { return processor; }

private:
    // Pushes what the node holds beyond the processor's data; false when the signal has no data yet.
    bool convert() const;
    // The distribution of the visible values beside the plot while the histogram is on.
    void renderHistogramImage();

    // Export reads the node too: the processor is a cache of the node's data.
    mutable DataProcessorWaveSVGTimestamp processor;
    std::shared_ptr<LocalParameterBool> run;
    uint64_t latestTimestamp = 0;
    // The histogram image was shown at the last render and must be hidden when the histogram goes off.
    bool histogramShown = false;
};

}  // namespace impl
}  // namespace kelvor
