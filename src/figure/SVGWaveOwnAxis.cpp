/*
 * Gives a wave a value range of its own, copied from the plot's y axis, and keeps its unit and
 * limits up to date. The constructor does not take the signal's unit; a subclass that wants it
 * calls takeSignalUnit itself.
 */
#include "figure/SVGWaveOwnAxis.hpp"

#include "model/Device.hpp"
#include "model/SessionContext.hpp"
#include "model/SignalAxis.hpp"
#include "plot/SVGPlotBase.hpp"
#include "plot/TakePlotLimit.hpp"

namespace kelvor::impl {

SVGWaveOwnAxis::SVGWaveOwnAxis(const std::string& waveId, SVGPlotBase& ownerPlot,
                               const PathSignalPair& waveSignal)
    : SVGWaveMathBase(waveId, ownerPlot, waveSignal), own(ownerPlot.getYLimit()) {
    // Changes to the wave's copy must not call back as if the plot's axis had changed.
    own.setChangeCallback(nullptr);
}

void SVGWaveOwnAxis::setXLimit(const Limit& /*limit*/, bool /*all*/) {
    markChanged();
}

void SVGWaveOwnAxis::setYLimit(const Limit& limit, bool all) {
    takePlotLimit(own, limit, all);
    markChanged();
}

void SVGWaveOwnAxis::takeSignalUnit() {
    if (!page().rules.signalProps || signal.signal.empty()) {
        return;
    }
    takeSignalAxis(own, *page().rules.signalProps, plot.instrument().device.getUnitCalculator().get(), signal,
                   SignalAxisRange::keep);
}

void SVGWaveOwnAxis::onSignalUnitChanged() {
    takeSignalUnit();
    // Comes after the unit, so that the plot is handed a range that already carries the new one.
    plot.updateGroupLimit(own, signal);
    markChanged();
}

}  // namespace kelvor::impl
