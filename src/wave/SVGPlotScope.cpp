#include "wave/SVGPlotScope.hpp"

#include "base/ScopeProcessorThread.hpp"
#include "plot/SVGData.hpp"
#include "ui/ResponseChunk.hpp"
#include "plot/SVGWaveBase.hpp"
#include "wave/SVGWaveScope.hpp"

#include <utility>

namespace kelvor::impl {

SVGPlotScope::SVGPlotScope(std::string elementId, std::string parentElementId, PlotOwner* plotOwner,
                           SessionContext* sessionContext)
    : SVGPlotBase("Scope", std::move(elementId), "svg", std::move(parentElementId), plotOwner, sessionContext),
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
    auto wave = std::make_shared<SVGWaveScope>(waveId, getId(), getSessionContext(), getEventHandler(), *this,
                                               signal.pair, getYLimit(), waveStopTimeout);
    wave->init();
    return wave;
}

void SVGPlotScope::render(ResponseChunk& chunk, ResponseChunkList& chunks) {
    SVGData data(chunk, getId(), "replace", false);
    renderPlotArea(chunk, chunks);
    layoutButtons(data.stream());
}

void SVGPlotScope::renderPlotArea(ResponseChunk& chunk, ResponseChunkList& chunks) {
    const Limit& x = getXLimit();
    const Limit& y = getYLimit();
    chunk.stream << "<rect class=\"svg-innerBg\" x=\"" << x.screenPosition << "\" y=\"" << y.screenPosition
                 << "\" width=\"" << x.screenSize << "\" height=\"" << y.screenSize << "\" />\n";
    renderChildren(chunk, chunks);
    chunk.stream << "<rect class=\"svg-border\" x=\"" << x.screenPosition << "\" y=\"" << y.screenPosition
                 << "\" width=\"" << x.screenSize << "\" height=\"" << y.screenSize << "\" />\n";
}

}  // namespace kelvor::impl
