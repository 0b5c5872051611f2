/*
 * Turns the filter choices of the sweep tab into module parameters and keeps the shown bandwidth
 * in step with them. The application and the precision together select a preset that is written
 * parameter by parameter, and the filter mode decides whether the preset table or the advanced
 * table is visible. The module's bandwidth is a noise-equivalent value; the display shows it as
 * time constant, noise bandwidth or 3 dB bandwidth and is converted in both directions with the
 * current filter order. userSelectedBandwidth remembers the last non-zero bandwidth, so a switch
 * of the bandwidth mode can bring it back.
 */
#include "figure/HTMLFigureSweep.hpp"

#include "base/Exception.hpp"
#include "client/QOAPIException.hpp"
#include "figure/SVGPlotSweep.hpp"
#include "figure/SweeperApplications.hpp"
#include "model/Device.hpp"
#include "model/LocalParameters.hpp"
#include "module/DAQBwTc.hpp"

namespace kelvor::impl {
namespace {

// Values of tcBw. Both conversion switches end in illegalTcBw for a value outside these three.
enum TcBwDisplay : int64_t { timeConstant = 0, noiseBandwidth = 1, bandwidth3dB = 2 };

// The noreturn attribute lets displayBandwidth end its switch here without returning a value.
[[noreturn]] void illegalTcBw() {
    BOOST_THROW_EXCEPTION(QOAPIException("Illegal tc/bw conversion setting."));
}

}  // namespace

// gridNode holds the path without its device part, so "oscs/0/freq" matches at the start of the
// text.
bool HTMLFigureSweep::isOscillatorSweep() const {
    return gridNode->get().starts_with("oscs");
}

void HTMLFigureSweep::onChangeApplication(const std::string& /*path*/) {
    // load sets this flag so that the preset does not overwrite the values read one by one. It
    // holds for a single call, also for one that comes from the precision or the filter mode.
    if (skipApplicationChange) {
        skipApplicationChange = false;
        return;
    }
    // Precision 1 is the only value that passes true; any other value counts as the alternative.
    const SweeperPreset preset = sweeperPreset(application->get(), precision->get() == 1,
                                               instrument_.device.isFamily(device_family::kx2));
    rms->setIfChanged(preset.rms);
    spectralDensity->setIfChanged(preset.spectralDensity);
    settlingTime->setIfChanged(preset.settlingTime);
    settlingInaccuracy->setIfChanged(preset.settlingInaccuracy);
    averagingSample->setIfChanged(preset.averagingSample);
    averagingTc->setIfChanged(preset.averagingTc);
    bandwidth->setIfChanged(preset.bandwidth);
    bandwidthMode->setIfChanged(preset.bandwidthMode);
    maxBandwidth->setIfChanged(preset.maxBandwidth);
    bandwidthOverlap->setIfChanged(preset.bandwidthOverlap);
    omegaSuppression->setIfChanged(preset.omegaSuppression);
    order->setIfChanged(preset.order);
    sincFilter->setIfChanged(preset.sincFilter);
    awgControl->setIfChanged(preset.awgControl);
    applicationInfo->setIfChanged(std::string(sweeperApplicationHelp(application->get())));
}

void HTMLFigureSweep::onChangePrecision(const std::string& path) {
    // This flag is separate from the application's: a call that passes here can still be swallowed
    // in onChangeApplication.
    if (skipPrecisionChange) {
        skipPrecisionChange = false;
        return;
    }
    onChangeApplication(path);
}

void HTMLFigureSweep::onChangeFilterMode(const std::string& path) {
    // Mode 0 works with presets. Entering it applies the preset again over values set by hand,
    // while leaving it keeps the current values as the starting point.
    const bool applicationMode = filterMode->get() == 0;
    if (applicationMode) {
        onChangeApplication(path);
    }
    advancedTableProxy->setHiddenUI(applicationMode);
    applicationTableProxy->setHiddenUI(!applicationMode);
}

double HTMLFigureSweep::displayBandwidth(double moduleBandwidth) const {
    switch (tcBw->get()) {
    case timeConstant:
        // The same conversion serves both directions, here from bandwidth to time constant and in
        // onChangeTcBw back again, because the two are inversely proportional for a given order.
        return DemodulatorFilter(order->get()).convertTcNEBW(moduleBandwidth);
    case noiseBandwidth:
        return moduleBandwidth;
    case bandwidth3dB: {
        const DemodulatorFilter filter(order->get());
        // The way to the 3 dB bandwidth leads over the time constant, so both steps must use the
        // same order.
        return filter.convertTcBw3dB(filter.convertTcNEBW(moduleBandwidth));
    }
    default:
        illegalTcBw();
    }
}

// The display is always derived from the module's bandwidth: a change of the display unit rescales the
// display, never the module.
void HTMLFigureSweep::onChangeTcBwSelect(const std::string& /*path*/) {
    const double shown = displayBandwidth(bandwidth->get());
    displayedBandwidth->setIfChanged(shown);
    tcBwUnit->setIfChanged(std::string(tcBw->get() == timeConstant ? "s" : "Hz"));
}

// Inverse of displayBandwidth: the shown number is read in the unit currently selected. With
// noiseBandwidth 100 passes through as 100; in the other two units the filter order decides the
// result.
void HTMLFigureSweep::onChangeTcBw(const std::string& /*path*/) {
    const double shown = displayedBandwidth->get();
    double moduleValue = 0.0;
    switch (tcBw->get()) {
    case timeConstant:
        moduleValue = DemodulatorFilter(order->get()).convertTcNEBW(shown);
        break;
    case noiseBandwidth:
        moduleValue = shown;
        break;
    case bandwidth3dB:
        moduleValue = DemodulatorFilter(order->get()).bw3dBToNEBW(shown);
        break;
    default:
        illegalTcBw();
    }
    bandwidth->setIfChanged(moduleValue);
}

void HTMLFigureSweep::onChangeBandwidth(const std::string& /*path*/) {
    const double moduleBandwidth = bandwidth->get();
    // Zero is never remembered as the user's choice. A zero that arrives in another mode moves the
    // mode to 0, so only mode 0 goes with a zero bandwidth.
    if (moduleBandwidth != 0.0) {
        userSelectedBandwidth = moduleBandwidth;
    } else if (bandwidthMode->get() != 0) {
        bandwidthMode->setIfChanged(0);
    }
    displayedBandwidth->setIfChanged(displayBandwidth(moduleBandwidth));
}

void HTMLFigureSweep::applyDefaultUserBandwidth() {
    // Zero means that nothing has been remembered yet. An oscillator sweep starting at 1000 then
    // gets 100, a tenth of its start value; other sweeps get the fixed 100.
    if (userSelectedBandwidth == 0.0) {
        userSelectedBandwidth = isOscillatorSweep() ? startValue->get() * 0.1 : 100.0;
    }
}

void HTMLFigureSweep::onChangeBandwidthMode(const std::string& /*path*/) {
    const int64_t mode = bandwidthMode->get();
    const double moduleBandwidth = bandwidth->get();
    if (mode == 0) {
        // Mode 0 is kept for oscillator sweeps only; for another grid node the mode moves on to 1.
        if (isOscillatorSweep()) {
            if (moduleBandwidth != 0.0) {
                userSelectedBandwidth = moduleBandwidth;
            }
            bandwidthControl->setIfChanged(2);
            displayedBandwidth->setReadOnlyUI(true);
        } else {
            bandwidthMode->setIfChanged(1);
        }
        order->setReadOnlyUI(false);
        return;
    }
    if (mode == 1) {
        // Mode 1 writes the remembered bandwidth back to the module and is the only mode that
        // unlocks the bandwidth field. The default is needed only if the module has no bandwidth
        // and none was remembered.
        if (moduleBandwidth == 0.0) {
            applyDefaultUserBandwidth();
        }
        bandwidth->setIfChanged(userSelectedBandwidth);
        bandwidthControl->setIfChanged(1);
        displayedBandwidth->setReadOnlyUI(false);
        order->setReadOnlyUI(false);
        return;
    }
    // The remaining modes keep a non-zero bandwidth and replace only a zero. They lock both the
    // bandwidth and the order against editing.
    if (moduleBandwidth == 0.0) {
        applyDefaultUserBandwidth();
        bandwidth->setIfChanged(userSelectedBandwidth);
    }
    bandwidthControl->setIfChanged(0);
    displayedBandwidth->setReadOnlyUI(true);
    order->setReadOnlyUI(true);
}

void HTMLFigureSweep::onChangeGridNode(const std::string& /*path*/) {
    updateGridUnit(true);
    // Mode 0 needs an oscillator as grid node, so a change to another kind of node leaves it for
    // mode 2.
    if (!isOscillatorSweep() && bandwidthMode->get() == 0) {
        bandwidthMode->setIfChanged(2);
    }
    for (const auto& sweepPlot : plots) {
        sweepPlot->markChanged();
    }
}

}  // namespace kelvor::impl
