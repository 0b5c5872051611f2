/*
 * Plots trigger records over time and keeps the trigger markers on the wave that shows the
 * module's trigger signal. The trigger type and trigger node parameters share bindTriggerNode as
 * their handler, which takes the old markers off and builds new ones from the current values of
 * both. markedSignal links the two halves: it is written when markers are attached, and
 * removeMarkers uses it to find their wave again. init has to run before bindTriggerNode, which
 * reads the parameters created there.
 */
#include "figure/SVGPlotTrigger.hpp"

#include "figure/AxisDefaults.hpp"
#include "plot/SVGPlotBox.hpp"
#include "figure/SVGWaveTrigger.hpp"
#include "model/Device.hpp"
#include "model/LocalParameters.hpp"
#include "model/ModuleRun.hpp"
#include "plot/SVGMarkerSWTrigLevel.hpp"
#include "ui/ResponseChunk.hpp"
#include "wave/SVGMarkerSWTrigTracking.hpp"

namespace kelvor::impl {

// The 0 that init passes for the type ends in the default branch, so it draws no marker.
TriggerMarkerKind triggerMarkerKind(int64_t triggerType) {
    switch (triggerType) {
    case 1:
    case 3:
        return TriggerMarkerKind::level;
    case 4:
    case 7:
        return TriggerMarkerKind::tracking;
    default:
        return TriggerMarkerKind::none;
    }
}

SVGPlotTrigger::SVGPlotTrigger(std::string elementId, std::string parentElementId, PlotOwner* plotOwner,
                               const PageServices& pageServices, InstrumentServices instrument,
                               ModuleRun& triggerModule)
    : SVGPlotBase("Trigger", std::move(elementId), "svg", std::move(parentElementId), plotOwner, pageServices,
                  instrument),
      module(triggerModule),
      markedSignal(std::string()) {
    Limit& x = getXLimit();
    Limit& y = getYLimit();
    x.setScreenGeometry(70, 400);
    y.setScreenGeometry(40, 300);
    setAxisDefaults(x, -0.01, 0.01, alignCenter, scalingFull, "Time", "t", "s");
    setAxisDefaults(y, -0.5, 0.5, alignCenter, scalingAuto, "Unknown", "", "");
    y.fixedLimits = false;
}

std::string SVGPlotTrigger::modulePath() const {
    // For a parent id "tab1" this gives "/module/tab1/trigger". There is no slash at the end, so
    // whatever is appended has to bring its own.
    return "/module/" + getParentId() + "/trigger";
}

void SVGPlotTrigger::init() {
    SVGPlotBase::init();
    createLocalParameter(triggerType, modulePath() + "/0/type", int64_t{0}, &SVGPlotTrigger::bindTriggerNode);
    createLocalParameter(triggerNode, modulePath() + "/0/triggernode", std::string(),
                         &SVGPlotTrigger::bindTriggerNode);
}

void SVGPlotTrigger::render(ResponseChunk& /*chunk*/, ResponseChunkList& chunks) {
    // The chunk passed in stays unused: the box, the plot area and the buttons go into a chunk
    // added to the list here.
    ResponseChunk& own = chunks.addChunk();
    SVGPlotBox box(own, getId(), width, height, getXLimit(), getYLimit(), chunks.binaryFramesAllowed());
    renderPlotArea(own, chunks);
    layoutButtons(own.stream);
}

void SVGPlotTrigger::renderPlotArea(ResponseChunk& chunk, ResponseChunkList& chunks) {
    renderPlotBackground(*this, getXLimit(), getYLimit(), chunk, chunks);
}

DAQNodeTree* SVGPlotTrigger::getNodeTree() {
    return &module.getNodeTree();
}

void SVGPlotTrigger::removeMarkers() {
    if (!levelMarker && !trackingMarker) {
        return;
    }
    for (const auto& wave : waves) {
        if (wave->getSignal().path != markedSignal.path || wave->getSignal().signal != markedSignal.signal) {
            continue;
        }
        if (levelMarker) {
            wave->removeChild(levelMarker);
        }
        if (trackingMarker) {
            wave->removeChild(trackingMarker);
        }
    }
    // Reset even when no wave matched, since the marked wave may have left the plot; the check at
    // the top then returns early next time.
    levelMarker.reset();
    trackingMarker.reset();
}

void SVGPlotTrigger::bindTriggerNode(const std::string& /*changedPath*/) {
    const TriggerMarkerKind kind = triggerMarkerKind(triggerType->get());
    const PathSignalPair next(modulePath() + triggerNode->get());
    // Has to run while markedSignal still names the old signal, because that is how the wave
    // carrying the markers is found.
    removeMarkers();
    if (kind == TriggerMarkerKind::none) {
        return;
    }
    const std::string serial = instrument().device.getSerial();
    for (const auto& wave : waves) {
        if (wave->getSignal().path != next.path || wave->getSignal().signal != next.signal) {
            continue;
        }
        // The markers use the matching wave's value range together with the plot's x axis.
        const Limit* y = &wave->getLimit();
        // Type 3 gives the level kind: a level marker, then a tracking marker whose last argument
        // is false. Type 7 skips this block and gets the tracking marker alone, with true. The
        // suffixes "m" and "ml" keep the two ids apart.
        if (kind == TriggerMarkerKind::level) {
            levelMarker = std::make_shared<SVGMarkerSWTrigLevel>(getId() + "m", "svg", getId(), page(),
                                                                 getEventHandler(), &getXLimit(), y, modulePath());
            levelMarker->init();
            wave->addChild(levelMarker);
        }
        trackingMarker = std::make_shared<SVGMarkerSWTrigTracking>(
            getId() + "ml", "svg", getId(), page(), getEventHandler(), &getXLimit(), y, modulePath(), module,
            getParentId(), serial, kind == TriggerMarkerKind::tracking);
        trackingMarker->init();
        wave->addChild(trackingMarker);
        markedSignal = next;
    }
    // Reached without a matching wave too, because removeMarkers may just have taken markers off.
    markChanged();
}

std::shared_ptr<SVGWaveBase> SVGPlotTrigger::createWave(const std::string& waveId, const PlotSignal& signal) {
    return std::make_shared<SVGWaveTrigger>(waveId, *this, signal.pair, module);
}

}  // namespace kelvor::impl
