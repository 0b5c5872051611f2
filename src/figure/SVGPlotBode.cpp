/*
 * Sets up, sizes and draws one plot of an advisor's response according to its role. The
 * constructor picks the axis renderers, limits and mappings from the role; onResize, render and
 * createButtonsX consult it again for the room and controls the plot gets. A response plot is
 * drawn whole by the base's routine, while the other two assemble box, plot area and buttons here.
 */
#include "figure/SVGPlotBode.hpp"

#include "figure/AxisDefaults.hpp"
#include "figure/HTMLFigureBase.hpp"
#include "plot/SVGPlotBox.hpp"
#include "figure/SVGWaveBode.hpp"
#include "model/ModuleParameters.hpp"
#include "plot/AxisRendererTable.hpp"
#include "plot/SVGCursor.hpp"
#include "ui/ResponseChunk.hpp"

#include <algorithm>

namespace kelvor::impl {
namespace {

// The phase plot's x axis and button row below its plot area.
constexpr int32_t kPhaseAxisRoom = 55;

}  // namespace

std::string advisorTreeKey(const std::string& path) {
    for (const char* keyword : {"/pllAdvisor/", "/pidAdvisor/"}) {
        const std::size_t at = path.find(keyword);
        if (at != std::string::npos) {
            // The minus one keeps the keyword's closing slash, so "/dev1/pidAdvisor/bode" gives
            // "/bode".
            return path.substr(at + std::string(keyword).size() - 1);
        }
    }
    return path;
}

SVGPlotBode::SVGPlotBode(std::string elementId, HTMLFigureBase& ownerTab, const PageServices& pageServices,
                         InstrumentServices instrument, ModuleParameters& advisorModule, Role plotRole)
    : SVGPlotSharedX("Bode", elementId, "svg", ownerTab, pageServices, instrument,
                     plotRole == amplitude ? axisTable::xAxisRenderersBare : axisTable::xAxisRenderers,
                     axisTable::yAxisRenderers),
      advisor(advisorModule),
      role(plotRole) {
    Limit& x = getXLimit();
    Limit& y = getYLimit();
    x.setScreenGeometry(70, 400);
    y.setScreenGeometry(40, 300);
    setAxisDefaults(x, 0.1, 200000.0, alignStart, scalingFull, "Frequency", "f", "Hz");
    x.mapping = mappingLog;
    if (role == response) {
        // Replaces the x range set above for both other roles with a wider one.
        setAxisDefaults(x, 0.001, 6e8, alignCenter, scalingFull, "Frequency", "f", "Hz");
        x.mapping = mappingLog;
        setAxisDefaults(y, 1e-9, 2.0, alignCenter, scalingAuto, "Amplitude", "", "");
        y.mapping = mappingDb;
        // Follows the x axis setup, because both cursor pairs start at its pStart.
        for (const int pair : {0, 1}) {
            getVCursor(pair).startAt(x.pStart);
        }
    } else if (role == amplitude) {
        // The lower limit stays above zero because a decibel scale takes its logarithm.
        setAxisDefaults(y, 1e-3, 2.0, alignStart, scalingAuto, "Amplitude", "", "");
        y.mapping = mappingDb;
    } else {
        setAxisDefaults(y, -3.2, 3.2, alignStart, scalingAuto, "Phase", "", "deg");
    }
    y.fixedLimits = false;
}

void SVGPlotBode::onResize(int32_t oldWidth, int32_t oldHeight) {
    SVGPlotBase::onResize(oldWidth, oldHeight);
    const int32_t spare = role == amplitude ? 2 : kPhaseAxisRoom + 1;
    // From a height of 300 the amplitude plot keeps 298 and the other roles 244, leaving room for
    // the x axis and buttons; the minimum height wins for small plots.
    getYLimit().setScreenGeometry(1, std::max(height - spare, getMinHeight()));
    markChanged();
}

void SVGPlotBode::render(ResponseChunk& /*chunk*/, ResponseChunkList& chunks) {
    if (role == response) {
        renderBoxThenHiddenState(chunks);
        return;
    }
    // The plot draws into a chunk of its own added to the list, not into the one passed in.
    ResponseChunk& own = chunks.addChunk();
    SVGPlotBox box(own, getId(), width, height, getXLimit(), getYLimit(), chunks.binaryFramesAllowed());
    renderPlotArea(own, chunks);
    layoutButtons(own.stream);
}

void SVGPlotBode::renderPlotArea(ResponseChunk& chunk, ResponseChunkList& chunks) {
    renderPlotBackground(*this, getXLimit(), getYLimit(), chunk, chunks);
}

void SVGPlotBode::createButtonsX() {
    if (role != amplitude) {
        SVGPlotBase::createButtonsX();
    }
}

DAQNodeTree* SVGPlotBode::getNodeTree() {
    return &advisor.getNodeTree();
}

// Of the signal only its pair reaches the wave.
std::shared_ptr<SVGWaveBase> SVGPlotBode::createWave(const std::string& waveId, const PlotSignal& signal) {
    return std::make_shared<SVGWaveBode>(waveId, *this, signal.pair, advisor);
}

}  // namespace kelvor::impl
