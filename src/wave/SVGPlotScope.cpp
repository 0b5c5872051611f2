#include "wave/SVGPlotScope.hpp"

#include "base/ScopeProcessorThread.hpp"
#include "plot/SVGWaveBase.hpp"
#include "wave/SVGWaveScope.hpp"

#include <utility>

namespace kelvor::impl {

SVGPlotScope::SVGPlotScope(std::string elementId, std::string parentElementId, PlotOwner* plotOwner,
                           const PageServices& pageServices, InstrumentServices instrument)
    : SVGPlotBase("Scope", std::move(elementId), "svg", std::move(parentElementId), plotOwner, pageServices,
                  instrument),
      waveStopTimeout(ScopeProcessorThread::kStopTimeout) {}

void SVGPlotScope::updateWaveProcessing() {
    holding = false;
    for (const auto& wave : getWaves()) {
        const auto* scope = dynamic_cast<const SVGWaveScope*>(wave.get());
        if (scope != nullptr && scope->isProcessing()) {
            holding = true;
            return;
        }
    }
}

void SVGPlotScope::handleChange(const std::string& path) {
    updateWaveProcessing();
    SVGPlotBase::handleChange(path);
}

std::shared_ptr<SVGWaveBase> SVGPlotScope::createWave(const std::string& waveId, const PlotSignal& signal) {
    return std::make_shared<SVGWaveScope>(waveId, *this, signal.pair, getYLimit(), waveStopTimeout);
}

void SVGPlotScope::render(ResponseChunk& chunk, ResponseChunkList& chunks) {
    renderAreaAndButtons(chunk, chunks);
}

void SVGPlotScope::renderPlotArea(ResponseChunk& chunk, ResponseChunkList& chunks) {
    renderFramedArea(chunk, chunks);
}

}  // namespace kelvor::impl
