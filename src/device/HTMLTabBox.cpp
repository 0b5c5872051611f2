/*
 * Ties the boxcar settings of an instrument to the controls and the plot of a tab built on
 * HTMLTabPwaBase. After the shared part is set up, init binds device nodes and page values, and
 * the callbacks then keep the controls in step. Input range changes are only flagged, and the next
 * wave read sets the plot's y limits. The oscillator choice and the oscillator frequencies both
 * feed one frequency value. The overflow lamp is shared by two callbacks: a new event count lights
 * it, and the session time puts it out.
 */
#include "device/HTMLTabBox.hpp"

#include "base/Logging.hpp"
#include "figure/SVGPlotOutPWA.hpp"
#include "model/Device.hpp"
#include "model/DynamicUnit.hpp"
#include "model/FeatureEnum.hpp"
#include "model/UnitCalculator.hpp"
#include "node/PathIndex.hpp"

#include <boost/property_tree/ptree.hpp>

namespace kelvor::detail {
namespace {

// How long the period overflow lamp stays on after the last overflow, in session microseconds.
constexpr int64_t kOverflowLampTime = 1000000;
// The lower end of the logarithmic y axis of the spectrum views.
constexpr double kSpectrumFloor = 1e-7;

// The full scale of the input PWA's input selection on JXR and RQ instruments; none for the signal
// inputs, whose range is their node's.
double fixedInputRange(int64_t selection) {
    // Selections 0 and 1 do not get here from updateRange, which reads their range from the signal
    // input nodes. 2 and 3 give 1.0, 4 to 9 give 10.0, and anything else is logged and treated as
    // 1.0 so that the plot still gets limits.
    if (selection == 2 || selection == 3) {
        return 1.0;
    }
    if (selection >= 4 && selection <= 9) {
        return 10.0;
    }
    QO_LOG(logging::warning) << "Illegal scope input selection for JXR.";
    return 1.0;
}

}  // namespace

HTMLTabBox::HTMLTabBox(const std::string& elementId, const std::string& format, const std::string& parentElementId,
                       const PageServices& pageServices, InstrumentServices instrument)
    : HTMLTabPwaBase("BOX", "InputPWA", "inputpwas", inputPwaNames(), elementId, format, parentElementId,
                     pageServices, instrument, true) {}

void HTMLTabBox::init() {
    HTMLTabPwaBase::init();
    const std::string box = path("/$device$/boxcars/$boxcar$/");
    const std::string local = path("/local/boxcars/$boxcar$/");
    const std::string tab = path("/local/$tab$/");
    createLocalParameter(sigin0Range, path("/$device$/sigins/0/range"), 1.0, &HTMLTabBox::onChangeInputRange);
    createLocalParameter(sigin1Range, path("/$device$/sigins/1/range"), 1.0, &HTMLTabBox::onChangeInputRange);
    createLocalParameter(inputInterlock, path("/$device$/inputpwas/$boxcar$/inputinterlock"), false,
                         &HTMLTabBox::onChangeInputInterlock);
    createLocalParameter(baselineCopyFromCursor, path("/local/$tab$/baseline/$boxcar$/copyfromcursor"), false,
                         &HTMLTabBox::onChangeBaselineCopyFromCursor);
    createLocalParameter(baselineWindowStart, box + "baseline/windowstart", 0.0,
                         &HTMLTabBox::onChangeBaselineWindowStart);
    createLocalParameter(baselineTimeWindowStart, tab + "baseline/timewindowstart", 0.0,
                         &HTMLTabBox::onChangeBaselineTimeWindowStart);
    createLocalParameter(baselinePhaseWindowOffset, tab + "baseline/phasewindowoffset", 0.0,
                         &HTMLTabBox::onChangeBaselinePhaseWindowOffset);
    createLocalParameter(baselineTimeWindowOffset, tab + "baseline/timewindowoffset", 0.0,
                         &HTMLTabBox::onChangeBaselineTimeWindowOffset);
    createLocalParameter(baselineStartModeSel, tab + "baseline/startmodesel", int64_t{0},
                         &HTMLTabBox::onChangeBaselineStartMode);
    createLocalParameter(boxEnable, box + "enable", false, &HTMLTabBox::onChangeBoxEnable);
    createLocalParameter(boxOscSelect, box + "oscselect", int64_t{0}, &HTMLTabBox::onChangeBoxOscSelect);
    createLocalParameter(boxInputSelect, box + "inputselect", int64_t{0});
    createLocalParameter(frequency, tab + "frequency", 0.0);
    createLocalParameter(copyFromBoxCursors, tab + "copyfromboxcursors", false, &HTMLTabBox::onChangeCopyFromBoxCursors);
    createLocalParameter(boxWindowStart, box + "windowstart", 0.0, &HTMLTabBox::onChangeBoxWindowStart);
    createLocalParameter(phaseWindowWidth, local + "phasewindowwidth", 360.0, &HTMLTabBox::onChangePhaseWindowWidth);
    createLocalParameter(timeWindowStart, local + "timewindowstart", 0.0, &HTMLTabBox::onChangeTimeWindowStart);
    createLocalParameter(boxWindowSize, box + "windowsize", 1e-6, &HTMLTabBox::onChangeWindowSize);
    createLocalParameter(periodOverflowEvents, box + "periodoverflowevents", int64_t{0},
                         &HTMLTabBox::onChangePeriodOverflowEvents);
    createLocalParameter(sampleWindowWidth, local + "samplewindowwidth", int64_t{1},
                         &HTMLTabBox::onChangeSampleWindowWidth);
    // The cursor paths are built from the plot's own path, so both values belong to this tab's
    // plot and not to another one.
    const std::string cursors = getPwaPlot().getPath();
    createLocalParameter(cursorVert0, cursors + "/vert/0", 0.0);
    createLocalParameter(cursorVert1, cursors + "/vert/1", 0.0);
    createLocalParameter(periodOverflowLed, local + "periodoverflowled", false);
    createLocalParameter(systemTime, "/local/systemtime", int64_t{0}, &HTMLTabBox::onChangeSystemTime);
    createLocalParameter(boxStartModeSel, local + "boxstartmodesel", int64_t{0}, &HTMLTabBox::onChangeBoxStartMode);
    createLocalParameter(boxWidthModeSel, local + "boxwidthmodesel", int64_t{1}, &HTMLTabBox::onChangeBoxWidthMode);
    createLocalParameter(rateModeSel, local + "ratemodesel", int64_t{0}, &HTMLTabBox::onChangeRateMode);
    createLocalParameter(boxLimitRate, box + "limitrate", 0.0);
    createLocalParameter(boxRate, box + "rate", 0.0);
    createLocalParameter(showBoxcarMarkers, tab + "showboxcarmarkers", true);
    const Device& device = instrument_.device;
    // One entry per oscillator, in index order: onChangeOscFrequency and onChangeBoxOscSelect use
    // the oscillator number as the index into this list.
    for (std::size_t i = 0; i < device.featureCount(Feature_enum::oscs); ++i) {
        appendLocalParameter(oscFrequencies, path("/$device$/oscs/") + std::to_string(i) + "/freq", 10000.0,
                             &HTMLTabBox::onChangeOscFrequency);
    }
    const bool locked = !device.hasOption("DEMODRQ");
    boxOscSelect->setReadOnlyUI(locked);
    oscSelect->setReadOnlyUI(locked);
    // Called again here because a call made during the shared init finds copyFromBoxCursors
    // unbound and leaves it alone.
    onViewChanged();
}

void HTMLTabBox::handleChange(const std::string& /*path*/) {
    QO_LOG(logging::status) << "Called handleChange on HTMLTabBox. This is usually not needed.";
    markChanged();
}

void HTMLTabBox::onViewChanged() {
    // The shared part shows its first view before this tab bound its own values.
    if (copyFromBoxCursors) {
        copyFromBoxCursors->setReadOnlyUI(spectrumView());
    }
}

void HTMLTabBox::onChangeInputRange(const std::string& /*path*/) {
    // Only notes the change; onWaveRead applies it with the next wave, so several changes in
    // between cost one update.
    rangeUpdatePending = true;
}

void HTMLTabBox::onWaveRead() {
    if (rangeUpdatePending) {
        updateRange();
    }
}

void HTMLTabBox::updateRange() {
    // Cleared first: an instrument whose range cannot be followed asks once, not at every wave.
    rangeUpdatePending = false;
    const Device& device = instrument_.device;
    if (device.isFamily(device_family::kx2)) {
        return;
    }
    if (!device.isFamily(device_family::jxr | device_family::rq)) {
        if (!unknownFamilyLogged) {
            unknownFamilyLogged = true;
            QO_LOG(logging::error) << "Device family not handled for device type " << device.getDeviceType();
        }
        return;
    }
    const int64_t selection = inputSelect->get();
    const double range = selection == 0   ? sigin0Range->get()
                         : selection == 1 ? sigin1Range->get()
                                          : fixedInputRange(selection);
    QO_LOG(logging::debug) << "Changed BOX PWA limits " << range;
    // The spectrum axis is logarithmic and cannot start at zero or below, hence the fixed floor.
    // With selection 4 the range is 10.0: the limits become 1e-7 to 10 in a spectrum view and -10
    // to 10 in the others.
    getPwaPlot().getYLimit().setMinMaxIfChanged(spectrumView() ? kSpectrumFloor : -range, range);
}

void HTMLTabBox::onChangeInputInterlock(const std::string& /*path*/) {
    inputSelect->setReadOnlyUI(inputInterlock->get());
    oscSelect->setReadOnlyUI(inputInterlock->get());
}

void HTMLTabBox::onChangeOscFrequency(const std::string& changed) {
    // Level 2, counted from zero, is the oscillator number: a path of the form device/oscs/3/freq
    // gives 3. A change of an oscillator that the boxcar has not selected is ignored.
    const uint64_t oscillator = extractIndexFromPathLevel(changed, 2);
    if (static_cast<int64_t>(oscillator) == boxOscSelect->get()) {
        frequency->set(oscFrequencies.at(oscillator)->get());
        applyFrequency();
    }
}

void HTMLTabBox::onChangeBoxOscSelect(const std::string& /*path*/) {
    const int64_t oscillator = boxOscSelect->get();
    // Checks the index on both sides. init binds boxOscSelect before it fills oscFrequencies, so a
    // selection can meet a list that is still empty; frequency then keeps its value.
    if (oscillator >= 0 && static_cast<std::size_t>(oscillator) < oscFrequencies.size()) {
        frequency->set(oscFrequencies[static_cast<std::size_t>(oscillator)]->get());
        applyFrequency();
    }
}

void HTMLTabBox::onChangeBoxEnable(const std::string& /*path*/) {
    // The window's start time and phase width can be edited on the page only while the boxcar is
    // disabled.
    timeWindowStart->setReadOnlyUI(boxEnable->get());
    phaseWindowWidth->setReadOnlyUI(boxEnable->get());
}

void HTMLTabBox::onChangeRateMode(const std::string& /*path*/) {
    // Mode 0 shows boxLimitRate, mode 1 shows boxRate, and any other value hides both.
    boxLimitRate->setHiddenUI(rateModeSel->get() != 0);
    boxRate->setHiddenUI(rateModeSel->get() != 1);
}

void HTMLTabBox::onChangePeriodOverflowEvents(const std::string& /*path*/) {
    // Tests for a difference, not for growth, so a count that starts over lights the lamp as well.
    // A report with the same count does not prolong the lamp's time.
    if (periodOverflowEvents->get() != lastOverflowCount) {
        periodOverflowLed->setIfChanged(true);
        lastOverflowCount = periodOverflowEvents->get();
        lastOverflowTime = systemTime->get();
    }
}

void HTMLTabBox::onChangeSystemTime(const std::string& /*path*/) {
    // Each new count moves lastOverflowTime, so the time runs from the latest overflow. After an
    // overflow at 5000000 the lamp is still on at 6000000 and goes out at the first later time
    // reported, as the comparison is strict.
    if (periodOverflowLed->get() && systemTime->get() - lastOverflowTime > kOverflowLampTime) {
        periodOverflowLed->set(false);
    }
}

void HTMLTabBox::saveOwnSettings(boost::property_tree::ptree& tree) {
    // These keys must match the ones in loadOwnSettings, including the capital C in
    // showBoxCarMarkers, which the parameter's path does not have.
    tree.put("boxStartMode", boxStartModeSel->get());
    tree.put("boxWidthMode", boxWidthModeSel->get());
    tree.put("boxRateMode", rateModeSel->get());
    tree.put("showBoxCarMarkers", showBoxcarMarkers->get());
}

void HTMLTabBox::loadOwnSettings(const boost::property_tree::ptree& tree) {
    // The present value is the fallback, so a tree that lacks a key, or holds a text that does not
    // convert, leaves that setting as it is.
    boxStartModeSel->setIfChanged(tree.get<int64_t>("boxStartMode", boxStartModeSel->get()));
    boxWidthModeSel->setIfChanged(tree.get<int64_t>("boxWidthMode", boxWidthModeSel->get()));
    rateModeSel->setIfChanged(tree.get<int64_t>("boxRateMode", rateModeSel->get()));
    showBoxcarMarkers->setIfChanged(tree.get<bool>("showBoxCarMarkers", showBoxcarMarkers->get()));
}

}  // namespace kelvor::detail
