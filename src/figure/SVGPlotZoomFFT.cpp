/*
 * Sets up a spectrum plot with a logarithmic value axis and passes averaging settings on to its
 * waves. createWave builds the waves as SVGWaveZoomFFT, and setAveraging relies on that when it
 * goes through the base class's list.
 */
#include "figure/SVGPlotZoomFFT.hpp"

#include "figure/AxisDefaults.hpp"
#include "figure/SVGWaveZoomFFT.hpp"
#include "plot/SVGCursor.hpp"
#include "ui/ResponseChunk.hpp"

namespace kelvor::impl {

SVGPlotZoomFFT::SVGPlotZoomFFT(std::string elementId, std::string parentElementId, PlotOwner* plotOwner,
                               const PageServices& pageServices, InstrumentServices instrument)
    : SVGPlotBase("ZoomFFT", std::move(elementId), "svg", std::move(parentElementId), plotOwner, pageServices,
                  instrument) {
    Limit& x = getXLimit();
    Limit& y = getYLimit();
    x.setScreenGeometry(70, 400);
    y.setScreenGeometry(40, 300);
    setAxisDefaults(x, -1000.0, 1000.0, alignCenter, scalingFull, "Frequency", "f", "Hz");
    // The range starts at 1e-9 and not at 0 because the logarithmic mapping set below has no place
    // for zero.
    setAxisDefaults(y, 1e-9, 2.0, alignStart, scalingFull, "Unknown", "", "");
    y.mapping = mappingLog;
    y.fixedLimits = false;
    // Comes after the x axis setup, since both cursor pairs start at its pMin.
    for (const int pair : {0, 1}) {
        getVCursor(pair).startAt(x.pMin);
    }
}

void SVGPlotZoomFFT::render(ResponseChunk& /*chunk*/, ResponseChunkList& chunks) {
    renderBoxThenHiddenState(chunks);
}

void SVGPlotZoomFFT::renderPlotArea(ResponseChunk& chunk, ResponseChunkList& chunks) {
    renderPlotBackground(*this, getXLimit(), getYLimit(), chunk, chunks);
}

void SVGPlotZoomFFT::setAveraging(int64_t count, bool restart) {
    for (const auto& wave : waves) {
        // The cast is unchecked: it holds only as long as createWave returns no other wave type.
        static_cast<SVGWaveZoomFFT&>(*wave).setAveraging(count, false, restart);
    }
}

std::shared_ptr<SVGWaveBase> SVGPlotZoomFFT::createWave(const std::string& waveId, const PlotSignal& signal) {
    return std::make_shared<SVGWaveZoomFFT>(waveId, *this, signal.pair);
}

}  // namespace kelvor::impl
