#pragma once

#include "plot/SVGPlotBase.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace kelvor::impl {

// The spectrum plot of the zoom FFT tab: amplitude against frequency on a logarithmic value axis. Its
// waves draw into the raster images of their signal groups; the SVG carries axes, cursors and markers.
// The frequency axis follows the span of the spectra. Its waves read the tree of its owner, the figure's
// module results. Used under the session's lock only.
class SVGPlotZoomFFT : public SVGPlotBase {
public:
    // The owner outlives the plot.
    SVGPlotZoomFFT(std::string elementId, std::string parentElementId, PlotOwner* plotOwner,
                   const PageServices& pageServices, InstrumentServices instrument);

    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;
    void renderPlotArea(ResponseChunk& chunk, ResponseChunkList& chunks) override;

    // Every wave: averaging over `count` spectra (0 or 1: none); restart drops the averages and the image.
    void setAveraging(int64_t count, bool restart);

protected:
    std::shared_ptr<SVGWaveBase> createWave(const std::string& waveId, const PlotSignal& signal) override;
};

}  // namespace kelvor::impl
