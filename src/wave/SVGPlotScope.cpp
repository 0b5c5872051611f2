#include "wave/SVGPlotScope.hpp"

#include "base/ScopeProcessorThread.hpp"
#include "model/Device.hpp"
#include "model/SessionContext.hpp"
#include "plot/SVGMarkerScopeTrigger.hpp"
#include "plot/SVGPlotBox.hpp"
#include "plot/SVGWaveBase.hpp"
#include "ui/ResponseChunk.hpp"
#include "wave/SVGWaveScope.hpp"
#include "wave/ScopeShotProcessing.hpp"

#include <utility>

namespace kelvor::impl {

SVGPlotScope::SVGPlotScope(std::string elementId, std::string parentElementId, PlotOwner* plotOwner,
                           const PageServices& pageServices, InstrumentServices instrument)
    : SVGPlotBase("Scope", std::move(elementId), "svg", std::move(parentElementId), plotOwner, pageServices,
                  instrument),
      waveStopTimeout(ScopeProcessorThread::kStopTimeout) {
    // The figure sets the x range that suits a mapping, so the mapping goes through it.
    writeMappingXToFigure(getParentId());
}

void SVGPlotScope::init() {
    SVGPlotBase::init();
    const Device& device = instrument().device;
    // A plot without a detected instrument has no trigger to show.
    if (!device.isFamily(device_family::jxr | device_family::rq | device_family::kx2)) {
        return;
    }
    // A KX2's level is an integer of the source's range: the figure gives it in volts.
    const std::string level = device.isFamily(device_family::kx2) ? "/local/" + getParentId() + "/triglevelvolts"
                                                                  : "/" + device.getSerial() + "/scopes/0/triglevel";
    triggerMarker = std::make_shared<SVGMarkerScopeTrigger>(
        getId() + "m", "svg", getId(), page(), getEventHandler(), &getXLimit(), &getYLimit(),
        "/local/" + getParentId() + "/showtrigger", getParentId(), device.getSerial(), level,
        "/local/" + getParentId() + "/hysteresisband");
    triggerMarker->init();
    addToDrawingGroup(triggerMarker);
}

void SVGPlotScope::markYAxisChanged() {
    SVGPlotBase::markYAxisChanged();
    if (triggerMarker) {
        triggerMarker->markChanged();
    }
}

void SVGPlotScope::applyWaveSettings(const PlotDisplaySettings& settings) {
    const bool shotsProcessedOtherwise = scopeShotProcessingDiffers(displaySettings, settings);
    displaySettings = settings;
    bool changed = false;
    for (const auto& wave : getWaves()) {
        wave->setDisplaySettings(displaySettings);
        if (auto* scope = dynamic_cast<SVGWaveScope*>(wave.get())) {
            changed = scope->updateMathSubscriptions() || changed;
            if (shotsProcessedOtherwise) {
                scope->reprocessShot();
            }
        }
    }
    if (changed) {
        markChanged();
    }
}

void SVGPlotScope::shareValueUnit() {
    for (const auto& wave : getWaves()) {
        if (auto* scope = dynamic_cast<SVGWaveScope*>(wave.get())) {
            scope->takeValueUnit(getYLimit());
        }
    }
}

void SVGPlotScope::setWaveAveraging(int64_t weight, bool persistence, bool clear) {
    for (const auto& wave : getWaves()) {
        if (auto* scope = dynamic_cast<SVGWaveScope*>(wave.get())) {
            scope->setDisplayMode(weight, persistence, clear);
        }
    }
}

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

void SVGPlotScope::handleChange(const std::string& /*path*/) {
    // A shot changes only the waves, which draw themselves when its points come: the rest of the plot, its
    // buttons and their open menus among it, stays as it is.
    updateWaveProcessing();
}

std::shared_ptr<SVGWaveBase> SVGPlotScope::createWave(const std::string& waveId, const PlotSignal& signal) {
    return std::make_shared<SVGWaveScope>(waveId, *this, signal.pair, getYLimit(), waveStopTimeout);
}

// A plot box of its own, like every plot the page shows: the page puts it in place of the template's
// placeholder, and its SVG document declares the namespaces its images use.
void SVGPlotScope::render(ResponseChunk& /*chunk*/, ResponseChunkList& chunks) {
    renderBoxThenHiddenState(chunks);
}

void SVGPlotScope::renderPlotArea(ResponseChunk& chunk, ResponseChunkList& chunks) {
    renderPlotBackground(*this, getXLimit(), getYLimit(), chunk, chunks);
}

}  // namespace kelvor::impl
