/*
 * Starts the sweep, arranges its plots and moves their x windows. Plot 0 is the single view and
 * plots 1 and 2 form the dual view; shownPlots tells which of them the buttons, gestures and
 * downloads act on. New data and a new scaling mode go to all three, so the hidden view does not
 * fall behind. Moving a window by button or gesture also sets the figure's scaling to manual.
 */
#include "figure/HTMLFigureSweep.hpp"

#include "base/DownloadBody.hpp"
#include "base/Logging.hpp"
#include "base/TimeStamp.hpp"
#include "figure/SelectedNodes.hpp"
#include "figure/SVGPlotSweep.hpp"
#include "model/LocalParameters.hpp"
#include "model/ModuleParameters.hpp"
#include "plot/AxisRendererTable.hpp"
#include "plot/SVGWaveBase.hpp"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cmath>

namespace kelvor::impl {

// The pointers do not own the plots, which stay with the figure. The null test allows a call
// before dualPlot exists. The first entry is the one that stands for the view, as in
// onChangeCopyRange.
std::vector<SVGPlotSweep*> HTMLFigureSweep::shownPlots() const {
    if (dualPlot && dualPlot->get()) {
        return {plots[1].get(), plots[2].get()};
    }
    return {plots[0].get()};
}

void HTMLFigureSweep::start() {
    // An unfinished module only causes a warning; the start goes on.
    if (!module->finished()) {
        QO_LOG(logging::warning) << "Attention: Sweep was not yet finished.";
    }
    // A result of zero leaves the sweep unstarted, so the base class runs only with something
    // subscribed.
    if (subscribeSelectedNodes(*module, signalSelect->get(), modulePath) != 0) {
        HTMLFigureModuleRun::start();
    }
}

// Waves of the hidden plots are marked as well, so they are up to date when the view is switched.
void HTMLFigureSweep::onChangeData(const std::string& /*path*/) {
    for (const auto& sweepPlot : plots) {
        for (const auto& wave : sweepPlot->getWaves()) {
            wave->markChanged();
        }
    }
    followModuleProgress();
}

void HTMLFigureSweep::layoutPlots() {
    using namespace axisTable;
    // If gap and margin came to 40, a height of 640 would give half = 300: the upper plot gets 300
    // and the lower one 340, together the full height. If getMinHeight is larger than half, it
    // wins and the pair grows taller than the figure.
    const int32_t half = (height - plotButtonRowGap - plotMarginTop) / 2;
    const int32_t row = std::max(half, getMinHeight());
    const int32_t plotWidth = width - figureControlPanelWidth;
    plots[0]->resize(plotWidth, height);
    plots[1]->resize(plotWidth, row);
    plots[2]->resize(plotWidth, row + plotButtonRowGap + plotMarginTop);
}

void HTMLFigureSweep::onResize(int32_t /*oldWidth*/, int32_t /*oldHeight*/) {
    layoutPlots();
}

void HTMLFigureSweep::onChangeDualPlot(const std::string& /*path*/) {
    const bool dual = dualPlot->get();
    // fireChanged runs after each end, so whatever it notifies first meets the new start with the
    // old end.
    const auto copyWindow = [](const Limit& from, Limit& to) {
        to.pStart = from.pStart;
        to.fireChanged();
        to.pEnd = from.pEnd;
        to.fireChanged();
    };
    // The window of the view being left is carried over to the one being shown, which keeps the
    // zoom across the switch. On the way back plot 1 alone supplies it.
    if (dual) {
        copyWindow(plots[0]->getXLimit(), plots[1]->getXLimit());
        copyWindow(plots[0]->getXLimit(), plots[2]->getXLimit());
    } else {
        copyWindow(plots[1]->getXLimit(), plots[0]->getXLimit());
    }
    plots[0]->setHidden(dual);
    plots[1]->setHidden(!dual);
    plots[2]->setHidden(!dual);
    layoutPlots();
    for (const auto& sweepPlot : plots) {
        sweepPlot->markChanged();
    }
}

void HTMLFigureSweep::onChangeCopyRange(const std::string& /*path*/) {
    // The reset to false at the end of this method stops here if it leads to another call.
    if (!copyRange->get()) {
        return;
    }
    const Limit& x = shownPlots().front()->getXLimit();
    // A window that is no range leaves the sweep as it is.
    if (std::isfinite(x.pStart) && std::isfinite(x.pEnd) && x.pStart != x.pEnd) {
        startValue->set(x.pStart);
        stopValue->set(x.pEnd);
    }
    // Reset whether or not the range was taken, so the next click is a change again. A descending
    // window, such as 200 to 100, is copied as it stands.
    copyRange->set(false);
}

void HTMLFigureSweep::setFigureScalingX(int64_t mode) {
    scalingX->setIfChanged(mode);
}

void HTMLFigureSweep::onChangeScalingX(const std::string& /*path*/) {
    const int64_t mode = scalingX->get();
    // The range test relies on scalingFull being the lowest and scalingAuto the highest mode. An
    // illegal value is replaced by the mode that plot 0 still holds.
    if (mode < scalingFull || mode > scalingAuto) {
        QO_LOG(logging::warning) << "Illegal scaling value " << mode << " for the sweeper's x axis.";
        scalingX->set(plots[0]->getXLimit().autoScaling);
        return;
    }
    for (const auto& sweepPlot : plots) {
        sweepPlot->setScalingX(static_cast<int32_t>(mode));
    }
}

// Common path of the three x buttons: a zero value is ignored, and otherwise the change is applied
// to each shown plot before the figure is set to manual scaling. As a template defined in this
// source file it can be used only here.
template <class Apply>
void HTMLFigureSweep::onXButton(int64_t value, const Apply& apply) {
    if (value == 0) {
        return;
    }
    for (SVGPlotSweep* sweepPlot : shownPlots()) {
        apply(sweepPlot->getXLimit());
        sweepPlot->setScalingX(scalingManual);
    }
    setFigureScalingX(scalingManual);
}

void HTMLFigureSweep::onChangeZoomInX(const std::string& /*path*/) {
    onXButton(zoomInX->get(), [](Limit& x) { x.zoom(2.0); });
}

// The factor is the reciprocal of the one for zooming in.
void HTMLFigureSweep::onChangeZoomOutX(const std::string& /*path*/) {
    onXButton(zoomOutX->get(), [](Limit& x) { x.zoom(0.5); });
}

// Home ends in manual scaling too, as onXButton sets that mode whatever the action was.
void HTMLFigureSweep::onChangeHomeX(const std::string& /*path*/) {
    onXButton(homeX->get(), [](Limit& x) { x.home(); });
}

void HTMLFigureSweep::zoomPlot(double steps, double position) {
    for (SVGPlotSweep* sweepPlot : shownPlots()) {
        sweepPlot->zoomX(steps, position);
    }
    setFigureScalingX(scalingManual);
}

// One pixel count fits both dual plots because layoutPlots gives them the same width. The same
// holds for the pixel range in zoomRectPlot.
void HTMLFigureSweep::panPlot(int32_t pixels) {
    for (SVGPlotSweep* sweepPlot : shownPlots()) {
        sweepPlot->panX(pixels);
    }
    setFigureScalingX(scalingManual);
}

void HTMLFigureSweep::zoomRectPlot(int32_t start, int32_t span) {
    for (SVGPlotSweep* sweepPlot : shownPlots()) {
        sweepPlot->zoomRectX(start, span);
    }
    setFigureScalingX(scalingManual);
}

// Unlike the gestures above, this resets the y scaling of the hidden plots too, so both views
// start afresh.
void HTMLFigureSweep::onPlotDoubleClick() {
    setFigureScalingX(scalingFull);
    for (const auto& sweepPlot : plots) {
        sweepPlot->setScalingY(scalingAuto);
    }
}

void HTMLFigureSweep::downloadData(DownloadBody& out, std::string& fileType, std::string& downloadName) {
    writeSaveDataHeader("Sweep", getId(), instrument_.device, out, fileType, downloadName,
                        boost::posix_time::second_clock::local_time());
    // Only the shown plots contribute, so the dual view writes two export headers after the common
    // one and the single view writes one.
    for (SVGPlotSweep* sweepPlot : shownPlots()) {
        sweepPlot->writeExportHeader(out);
    }
}

void HTMLFigureSweep::downloadFigure(std::ostream& out, std::string& fileType, std::string& downloadName) {
    const std::vector<SVGPlotSweep*> shown = shownPlots();
    // The second plot is null in the single view.
    exportFigureSvg(*shown.front(), shown.size() > 1 ? shown[1] : nullptr, "Sweep", page(), out, fileType, downloadName);
}

}  // namespace kelvor::impl
