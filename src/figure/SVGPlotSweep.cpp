/*
 * Draws sweep results in one of three roles: alone, or as the upper or lower plot of a stacked
 * pair. The role decides which axis renderers, buttons, controls and margins a plot gets, so that
 * a pair looks like one plot with a common x axis. Nodes are read from the sweep module's tree.
 * The reference entry is kept in the plot as well as in the waves, so that a wave created later
 * gets it too.
 */
#include "figure/SVGPlotSweep.hpp"

#include "figure/AxisDefaults.hpp"
#include "figure/HTMLFigureBase.hpp"
#include "figure/SVGWaveSweep.hpp"
#include "model/ModuleRun.hpp"
#include "model/SessionContext.hpp"
#include "plot/AxisRendererTable.hpp"
#include "plot/SVGShortcuts.hpp"
#include "ui/ResponseChunk.hpp"

#include <algorithm>

namespace kelvor::impl {
namespace {

const AxisRendererList& xRenderersOf(SVGPlotSweep::Role role) {
    switch (role) {
    case SVGPlotSweep::upper:
        return axisTable::xAxisRenderersBare;
    case SVGPlotSweep::lower:
        return axisTable::xAxisRenderersNoOutline;
    default:
        return axisTable::xAxisRenderers;
    }
}

}  // namespace

SVGPlotSweep::SVGPlotSweep(std::string elementId, std::string format, HTMLFigureBase& ownerFigure,
                           const PageServices& pageServices, InstrumentServices instrument, ModuleRun& sweepModule,
                           Role plotRole)
    : SVGPlotSharedX("Sweep", elementId, std::move(format), ownerFigure, pageServices, instrument,
                     xRenderersOf(plotRole), axisTable::yAxisRenderers),
      module(sweepModule),
      role(plotRole) {
    Limit& x = getXLimit();
    Limit& y = getYLimit();
    x.setScreenGeometry(70, 400);
    y.setScreenGeometry(40, 300);
    setAxisDefaults(x, 1000.0, 1000000.0, alignStart, scalingFull, "Frequency", "f", "Hz");
    x.mapping = mappingLog;
    setAxisDefaults(y, -0.5, 0.5, alignStart, scalingAuto, "Unknown", "", "");
    y.fixedLimits = false;
    shareXControlsWith(ownerFigure.getId());
    if (role == lower) {
        // A stacked pair shows one shortcuts panel: the upper plot's.
        const std::string panelId = getId() + "s0";
        // The panel is set inactive, not removed, so it remains among the children; if no child
        // has this id, nothing happens.
        for (const auto& child : getChildren()) {
            if (child->getId() == panelId) {
                child->setInactive(true);
            }
        }
    }
}

void SVGPlotSweep::onChildrenConstructed() {
    // One grouping control serves the figure: the single plot's.
    if (role == single) {
        SVGPlotBase::onChildrenConstructed();
    }
}

void SVGPlotSweep::onResize(int32_t oldWidth, int32_t oldHeight) {
    using namespace axisTable;
    // The x geometry as every plot has it, beside the shortcuts panel's room; the y geometry by role.
    // The sweep plots' areas end one pixel short of the other plots'.
    SVGPlotBase::onResize(oldWidth, oldHeight);
    Limit& x = getXLimit();
    if (role == lower) {
        besideShortcuts = page().settings.display.plotShortcuts;
        const int32_t room = SVGShortcuts::reservedWidth(besideShortcuts, width);
        // The width is worked out anew from the display setting instead of taken from the base
        // class. The 1 subtracted here matches the pixel the other roles lose below; without it
        // the right edges of a pair would differ.
        x.setScreenGeometry(plotMarginLeft,
                            std::max(width - plotMarginLeft - 1 - plotMarginRight - room, getMinWidth()));
    } else {
        x.setScreenGeometry(x.screenPosition, std::max(x.screenSize - 1, getMinWidth()));
    }
    // An upper plot 200 high gets an area from 1 to 199, one pixel free at each end. The lower one
    // also starts at 1 but leaves room for the button row and a margin underneath; the single plot
    // has a full margin on both sides.
    const int32_t top = role == single ? plotMarginTop : 1;
    const int32_t spare = role == single ? 2 * plotMarginTop + plotButtonRowGap
                          : role == upper ? 2
                                          : 1 + plotButtonRowGap + plotMarginTop;
    getYLimit().setScreenGeometry(top, std::max(height - spare, getMinHeight()));
    markChanged();
}

void SVGPlotSweep::preRender(ResponseChunk& chunk, ResponseChunkList& chunks) {
    // The upper plot's panel was shown or hidden: the lower plot follows its room.
    if (role == lower && besideShortcuts != page().settings.display.plotShortcuts) {
        // The size is unchanged, only the layout is redone. It must come before the base class's
        // preRender, so that this already works with the new geometry.
        onResize(width, height);
    }
    SVGPlotBase::preRender(chunk, chunks);
}

void SVGPlotSweep::render(ResponseChunk& /*chunk*/, ResponseChunkList& chunks) {
    renderBoxThenHiddenState(chunks);
}

void SVGPlotSweep::renderPlotArea(ResponseChunk& chunk, ResponseChunkList& chunks) {
    renderPlotBackground(*this, getXLimit(), getYLimit(), chunk, chunks);
}

void SVGPlotSweep::createButtonsX() {
    // The dual view has one x button row, under its lower plot.
    if (role != upper) {
        SVGPlotBase::createButtonsX();
    }
}

DAQNodeTree* SVGPlotSweep::getNodeTree() {
    // The module owns the tree, so the pointer is good only as long as the module lives.
    return &module.getNodeTree();
}

void SVGPlotSweep::setReference(uint64_t historyId) {
    referenceId = historyId;
    for (const auto& wave : waves) {
        // An id of 0 is passed on too, as this is how existing waves learn that the reference is
        // gone.
        static_cast<SVGWaveSweep&>(*wave).selectReference(historyId);
    }
    markChanged();
}

void SVGPlotSweep::setXLimit(const Limit& limit) {
    Limit& x = getXLimit();
    // Given its own limit, the plot has nothing to copy and sends no change notices.
    if (&limit == &x) {
        return;
    }
    x.label = limit.label;
    x.fireChanged();
    x.symbol = limit.symbol;
    x.fireChanged();
    // This has to run before x.unit is overwritten below, or the units would always be equal and
    // the range never taken over. Going from Hz to V takes the new range and mapping; going from
    // one Hz node to another keeps the window the user has set.
    if (x.unit != limit.unit) {
        x.setMinMax(limit.secureMappedMin(), limit.secureMappedMax());
        x.mapping = limit.mapping;
        x.fireChanged();
    }
    x.unit = limit.unit;
    x.unitScale = limit.unitScale;
    x.fireChanged();
}

void SVGPlotSweep::setHidden(bool hide) {
    hidden.update(hide);
}

std::shared_ptr<SVGWaveBase> SVGPlotSweep::createWave(const std::string& waveId, const PlotSignal& signal) {
    auto wave = std::make_shared<SVGWaveSweep>(waveId, *this, signal.pair, module);
    // A new wave needs the call only if a reference is set; 0 stands for none.
    if (referenceId != 0) {
        wave->selectReference(referenceId);
    }
    return wave;
}

}  // namespace kelvor::impl
