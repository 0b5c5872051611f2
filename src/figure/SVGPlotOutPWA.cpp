/*
 * Draws a wave of amplitude against phase into a chunk of its own and, if asked to at
 * construction, lays a gating and a baseline marker over it. The markers are made in init and hold
 * pointers to the plot's own limits, so they work on the same axes as the waves. Changes of the x
 * axis are passed on to the markers, changed display settings to the waves.
 */
#include "figure/SVGPlotOutPWA.hpp"

#include "figure/AxisDefaults.hpp"
#include "figure/SVGWaveOutPWA.hpp"
#include "model/Device.hpp"
#include "plot/SVGMarkerBoxCar.hpp"
#include "plot/SVGPlotBox.hpp"
#include "ui/ResponseChunk.hpp"

#include <numbers>

namespace kelvor::impl {

SVGPlotOutPWA::SVGPlotOutPWA(std::string name, std::string elementId, std::string parentElementId,
                             PlotOwner* plotOwner, const PageServices& pageServices, InstrumentServices instrument,
                             bool markers)
    : SVGPlotBase(std::move(name), std::move(elementId), "svg", std::move(parentElementId), plotOwner,
                  pageServices, instrument),
      showBoxcarMarkers(markers) {
    Limit& x = getXLimit();
    Limit& y = getYLimit();
    x.setScreenGeometry(70, 400);
    y.setScreenGeometry(40, 300);
    setAxisDefaults(y, -2.0, 2.0, alignCenter, scalingAuto, "Amplitude", "X", "V");
    // The bins arrive in radians; the axis shows degrees.
    setAxisDefaults(x, 0.0, 360.0, alignStart, scalingFull, "Phase", "&#920;", "deg");
    // A bin at pi/2, about 1.571, times 57.296 reads as 90 degrees.
    x.unitScale = 180.0 / std::numbers::pi;
}

SVGPlotOutPWA::~SVGPlotOutPWA() = default;

void SVGPlotOutPWA::init() {
    SVGPlotBase::init();
    if (!showBoxcarMarkers) {
        return;
    }
    const std::string tab = getParentId();
    const std::string show = "/local/" + tab + "/showboxcarmarkers";
    const std::string serial = instrument().device.getSerial();
    gatingMarker = std::make_shared<SVGMarkerBoxCarGating>(getId() + "mg", getId(), page(), getEventHandler(),
                                                           &getXLimit(), &getYLimit(), show, tab, serial);
    baselineMarker = std::make_shared<SVGMarkerBoxCarBaseline>(getId() + "mb", getId(), page(), getEventHandler(),
                                                               &getXLimit(), &getYLimit(), show, tab, serial);
    // Converting both pointers to the base type lets one loop serve them; the copies share
    // ownership with the members.
    for (const std::shared_ptr<SVGMarkerBoxCar>& marker :
         {std::shared_ptr<SVGMarkerBoxCar>(gatingMarker), std::shared_ptr<SVGMarkerBoxCar>(baselineMarker)}) {
        // The index is copied once, before the marker's init, so the plot's own index has to be
        // final by now.
        marker->index = index;
        marker->init();
        addToDrawingGroup(marker);
    }
}

void SVGPlotOutPWA::markXAxisChanged() {
    SVGPlotBase::markXAxisChanged();
    for (const std::shared_ptr<SVGMarkerBoxCar>& marker :
         {std::shared_ptr<SVGMarkerBoxCar>(gatingMarker), std::shared_ptr<SVGMarkerBoxCar>(baselineMarker)}) {
        // Both pointers are null when the plot was built without markers, and also until init has
        // made them.
        if (marker) {
            marker->markChanged();
        }
    }
}

void SVGPlotOutPWA::applyWaveSettings(const PlotDisplaySettings& settings) {
    displaySettings = settings;
    for (const auto& wave : getWaves()) {
        wave->setDisplaySettings(displaySettings);
    }
}

void SVGPlotOutPWA::render(ResponseChunk& /*chunk*/, ResponseChunkList& chunks) {
    // The reference is used again for the buttons after renderPlotArea was given the same list, so
    // adding chunks to the list must not move the existing ones.
    ResponseChunk& own = chunks.addChunk();
    SVGPlotBox box(own, getId(), width, height, getXLimit(), getYLimit(), chunks.binaryFramesAllowed());
    renderPlotArea(own, chunks);
    layoutButtons(own.stream);
}

void SVGPlotOutPWA::renderPlotArea(ResponseChunk& chunk, ResponseChunkList& chunks) {
    renderPlotBackground(*this, getXLimit(), getYLimit(), chunk, chunks);
}

std::shared_ptr<SVGWaveBase> SVGPlotOutPWA::createWave(const std::string& waveId, const PlotSignal& signal) {
    return std::make_shared<SVGWaveOutPWA>(waveId, *this, signal.pair);
}

}  // namespace kelvor::impl
