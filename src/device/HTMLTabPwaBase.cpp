/*
 * Keeps the page fields, the plot and the nodes of one PWA unit in agreement through parameters
 * whose change callbacks set other parameters. The window is held in degrees as shift and width;
 * the times on the page are computed from these with the frequency of the newest wave, and times
 * typed in are turned back into degrees. Such pairs write each other only on a real change, which
 * ends the circle. A wave's header feeds the frequency, and that moves the axis of the time and
 * spectrum views. The view flags steer nearly every callback, so a view change sets them before it
 * touches anything else.
 */
#include "device/HTMLTabPwaBase.hpp"

#include "base/Logging.hpp"
#include "figure/HTMLPlotMath.hpp"
#include "figure/PwaViewMath.hpp"
#include "figure/SVGPlotOutPWA.hpp"
#include "model/Device.hpp"
#include "model/HTMLPathSubscription.hpp"
#include "model/ReplaceParams.hpp"
#include "node/Data.hpp"
#include "node/NodeTree.hpp"
#include "node/PwaWave.hpp"

#include <boost/algorithm/string/split.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace kelvor::detail {
namespace {

// 180 / pi. Only the phase view gives it to its axis as the unit scale; the other views use 1.
constexpr double kRadiansToDegrees = 57.29577951308232;
// Acquisitions shorter than this show no progress bar.
constexpr double kLongestUnshownAcquisition = 1.5;
// A commensurability above this lights the lamp.
constexpr int64_t kCommensurabilityLevel = 20;
constexpr int32_t kPlotMarginHeight = 10;

// The numbers are the values of the transformation parameter, and save writes them to the
// settings, so renumbering would change what stored settings mean. A number outside 1 to 3 is
// handled as the phase view.
enum PwaView : int64_t { viewPhase = 0, viewTime = 1, viewFrequency = 2, viewHarmonic = 3 };

// The braces fill PwaTabNames by position, and every field is a string, so a swapped pair would
// still compile: keep the order of the struct. With the prefix "pwa" the first fields become
// "pwatransformation" and "pwastartlabel". The last two names come in whole because the prefix
// rule does not yield them: "copyfrompwarange" has it in the middle and "pwaTransformation"
// differs in case.
PwaTabNames namesWithPrefix(const std::string& p, std::string copyFromRange, std::string transformationKey) {
    return {p + "transformation", p + "startlabel",           p + "starttime",   p + "widthlabel",
            p + "widthphase",     p + "widthtime",            p + "acqtimelabel", p + "resolution",
            p + "maxfftharmonics", p + "maxfftharmonicslabel", std::move(copyFromRange), p + "overflow",
            p + "wavefrequency",  std::move(transformationKey)};
}

}  // namespace

PwaTabNames outputPwaNames() {
    return namesWithPrefix("", "copyfromrange", "transformation");
}

PwaTabNames inputPwaNames() {
    return namesWithPrefix("pwa", "copyfrompwarange", "pwaTransformation");
}

// The unit's path is stored with its placeholders, for example "/$device$/outputpwas/$unit$", and
// path() fills them in at each use. The plot's id is the tab's id with "p0" appended.
HTMLTabPwaBase::HTMLTabPwaBase(std::string name, std::string plotName, const char* unitKind,
                               PwaTabNames tabNames, const std::string& elementId, const std::string& format,
                               const std::string& parentElementId, const PageServices& pageServices,
                               InstrumentServices instrument, bool boxcarMarkers)
    : HTMLFigureBase(std::move(name), elementId, format, parentElementId, pageServices, instrument),
      unitPathTemplate(std::string("/$device$/") + unitKind + "/$unit$"),
      names(std::move(tabNames)),
      wave(std::make_shared<LocalCallbackProxy>(pageServices)),
      plot(std::make_shared<impl::SVGPlotOutPWA>(std::move(plotName), elementId + "p0", elementId, this,
                                                 pageServices, instrument, boxcarMarkers)) {}

HTMLTabPwaBase::~HTMLTabPwaBase() = default;

// All four number placeholders get the same value, so a text may use whichever fits its page. An
// id for which the index comes out negative counts as unit 0. The cast is there because this
// method is const while the index lookup is not.
std::string HTMLTabPwaBase::path(const std::string& text) const {
    ReplaceParamMap placeholders("tab", getId());
    setReplaceParam(placeholders, "device", instrument_.device.getSerial());
    const std::string unit = std::to_string(std::max(const_cast<ControlIndex&>(index).of(getId()), 0));
    for (const char* name : {"unit", "pwa", "boxcar", "index"}) {
        setReplaceParam(placeholders, name, unit);
    }
    return replaceParams(placeholders, text);
}

// The plot is set up before the parameters because their callbacks draw on it. The two calls at
// the end read and write many of the parameters, so a new parameter that they touch has to be
// created above them.
void HTMLTabPwaBase::init() {
    HTMLFigureBase::init();
    const std::string unit = path(unitPathTemplate);
    const std::string local = path("/local/$tab$/");
    plot->index = static_cast<uint64_t>(unitIndex());
    plot->init();
    setPlot(plot);
    addChild(plot, {unit + "/wave"});

    createLocalParameter(run, local + "run", false, &HTMLTabPwaBase::onChangeRunSingle);
    createLocalParameter(single, local + "single", false, &HTMLTabPwaBase::onChangeRunSingle);
    createLocalParameter(signal, local + "signal", std::string("X"), &HTMLTabPwaBase::onChangeSignal);
    createLocalParameter(oscSelect, unit + "/oscselect", int64_t{0});
    createLocalParameter(inputSelect, unit + "/inputselect", int64_t{0}, &HTMLTabPwaBase::onChangeInputSelect);
    createLocalParameter(enable, unit + "/enable", false, &HTMLTabPwaBase::onChangeEnable);
    createLocalParameter(deviceSingle, unit + "/single", false, &HTMLTabPwaBase::onChangeDeviceSingle);
    createLocalParameter(copyFromRange, local + names.copyFromRange, false, &HTMLTabPwaBase::onChangeCopyFromRange);
    createLocalParameter(startWidthReset, local + "startwidthreset", false, &HTMLTabPwaBase::onChangeStartWidthReset);
    // A push button: every press counts.
    pathSubscription().setAlwaysNotify(local + names.copyFromRange, true);
    createLocalParameter(startLabel, local + names.startLabel, std::string("Start Phase (deg)"));
    createLocalParameter(shift, unit + "/shift", 0.0, &HTMLTabPwaBase::onChangeShift);
    createLocalParameter(startTime, local + names.startTime, 0.0, &HTMLTabPwaBase::onChangeStartTime);
    createLocalParameter(widthLabel, local + names.widthLabel, std::string("Width (deg)"));
    // Muted until the instrument's harmonic came in: a width from the page before it would write a harmonic.
    widthPhase = std::make_shared<LocalParameterDouble>(page(), 360.0, true);
    addLocalParameter(widthPhase, local + names.widthPhase, &HTMLTabPwaBase::onChangeWidthPhase);
    createLocalParameter(widthTime, local + names.widthTime, 0.0, &HTMLTabPwaBase::onChangeWidthTime);
    createLocalParameter(harmonic, unit + "/harmonic", int64_t{1}, &HTMLTabPwaBase::onChangeHarmonic);
    // The wave is no plain value, so a proxy follows its node: the callback gets only the path and
    // fetches the data from the node tree itself.
    wave->setCallback(bindMember(*this, &HTMLTabPwaBase::onChangeWave));
    wave->follow(unit + "/wave", true);
    createLocalParameter(commensurability, local + "commensurability", int64_t{0},
                         &HTMLTabPwaBase::onChangeCommensurability);
    createLocalParameter(commensurabilityLed, local + "commensurabilityled", int64_t{0});
    createLocalParameter(overflow, local + names.overflow, false);
    createLocalParameter(waveFrequency, local + names.waveFrequency, 0.0, &HTMLTabPwaBase::onChangeWaveFrequency);
    createLocalParameter(waveNofPoints, local + "pwawavenofpoints", int64_t{1024});
    createLocalParameter(transformation, local + names.transformation, int64_t{0},
                         &HTMLTabPwaBase::onChangeTransformation);
    createLocalParameter(progress, unit + "/progress", 0.0);
    createLocalParameter(acquisitionTime, unit + "/acquisitiontime", 0.0, &HTMLTabPwaBase::onChangeAcquisitionTime);
    createLocalParameter(acquisitionTimeInf, local + "acquisitiontimeinf", std::string("Will never finish"));
    createLocalParameter(acqTimeLabel, local + names.acqTimeLabel, std::string("Acq Time (s)"));
    createLocalParameter(resolution, local + names.resolution, 0.0);
    createLocalParameter(maxFftHarmonics, local + names.maxFftHarmonics, int64_t{32},
                         &HTMLTabPwaBase::onChangeMaxFftHarmonics);
    createLocalParameter(maxFftHarmonicsLabel, local + names.maxFftHarmonicsLabel, std::string("Max Harmonics"));
    // Without the option the unit stays on its oscillator.
    oscSelect->setReadOnlyUI(!instrument_.device.hasOption("DEMODRQ"));
    // The plot shows the signal in the view of the page's values from the start.
    onChangeSignal("");
    onChangeTransformation("");
}

// The plot math panel is attached only when the plot has an id. Otherwise plotMath stays null,
// which is why save and load test it.
void HTMLTabPwaBase::onChildrenConstructed() {
    HTMLFigureBase::onChildrenConstructed();
    if (!plot->getId().empty()) {
        plotMath = attachPlotMathOf(*this);
    }
}

// The arguments are the old size; the new one is already in width and height. A height of 410
// gives the plot 400, unless the minimum height is larger. Children of other types keep their
// size.
void HTMLTabPwaBase::onResize(int32_t /*oldWidth*/, int32_t /*oldHeight*/) {
    const int32_t plotHeight = std::max(height - kPlotMarginHeight, getMinHeight());
    const int32_t plotWidth = width - figureControlPanelWidth;
    for (const auto& child : children) {
        if (dynamic_cast<impl::SVGPlotOutPWA*>(child.get()) != nullptr) {
            child->resize(plotWidth, plotHeight);
        }
    }
}

// Only what the unit does not hold yet is written: when the tab follows the unit's own news (a single that
// ended, another client), a write of the same state would come back as news after the user's next entry and
// undo it.
void HTMLTabPwaBase::start() {
    enable->setIfChanged(true);
    HTMLFigureBase::start();
}

void HTMLTabPwaBase::stop() {
    enable->setIfChanged(false);
    HTMLFigureBase::stop();
}

// Hands the page's choice of a single acquisition to the unit. It has to run before start(), which
// sets the enable: the other way round the unit would begin with the single setting of the run
// before.
void HTMLTabPwaBase::syncRunState() {
    deviceSingle->setIfChanged(single->get());
}

// Brings the tab in line with the two buttons, whether the page or the unit changed them. At rest,
// either button starts it; while running, no button stops it, one button needs nothing more, and
// two are reduced to one.
void HTMLTabPwaBase::onChangeRunSingle(const std::string& changed) {
    const bool wanted = run->get() || single->get();
    if (!isRunning()) {
        if (wanted) {
            syncRunState();
            start();
        }
        return;
    }
    if (!wanted) {
        stop();
        return;
    }
    // Only the path of the run button ends in "run". News of the enable or of either single value
    // therefore counts for single.
    if (run->get() && single->get()) {
        // The button pressed last wins.
        const bool runWins = changed.ends_with("run");
        if (runWins) {
            // Clearing the loser can call this method again; that inner call finds the tab running
            // with one button set and does nothing.
            single->setIfChanged(false);
        } else {
            run->setIfChanged(false);
        }
        syncRunState();
        if (runWins) {
            // The unit may have ended the single acquisition already, its enable still on the way here:
            // written again, the unit runs on whatever that echo says.
            enable->set(true);
        }
    }
}

// Translates the unit's state into buttons: enabled with single lights single, enabled without it
// lights run, disabled clears both. If single was still lit when run is set, the change of run
// arrives under its own path and run wins. The closing call starts or stops the tab even when no
// button had to change.
void HTMLTabPwaBase::onChangeEnable(const std::string& changed) {
    if (enable->get()) {
        if (deviceSingle->get()) {
            single->setIfChanged(true);
        } else {
            run->setIfChanged(true);
        }
    } else {
        run->setIfChanged(false);
        single->setIfChanged(false);
    }
    onChangeRunSingle(changed);
}

// Only the end of a single acquisition is passed to the button here; a single that begins is taken
// over when the enable arrives. With run not lit either, the call below then stops the tab.
void HTMLTabPwaBase::onChangeDeviceSingle(const std::string& changed) {
    if (!deviceSingle->get()) {
        single->set(false);
    }
    onChangeRunSingle(changed);
}

// Plots just the first name of a comma-separated list: "X,Y" and "X,,Y" both show X, and an empty
// value gives an empty name. The view flags are written again after the signal is replaced, while
// the other display settings stay as the plot has them.
void HTMLTabPwaBase::onChangeSignal(const std::string& /*changed*/) {
    std::vector<std::string> parts;
    boost::algorithm::split(parts, signal->get(), [](char c) { return c == ','; }, boost::token_compress_on);
    const std::string name = parts.empty() ? std::string() : parts.front();
    plot->setSignals({PlotSignal(PathSignalPair(path(unitPathTemplate + "/wave"), name), true)});
    PlotDisplaySettings settings = plot->getDisplaySettings();
    settings.fftMode = fftMode;
    settings.timeAxis = timeMode;
    plot->applyWaveSettings(settings);
}

void HTMLTabPwaBase::setRangeX(double lo, double hi, bool onlyIfChanged) {
    Limit& x = plot->getXLimit();
    if (onlyIfChanged) {
        x.setMinMaxIfChanged(lo, hi);
    } else {
        x.setMinMax(lo, hi);
    }
}

// The spectrum axis starts at 0 and ends at the harmonic count in the harmonic view, or at the
// highest frequency in the frequency view.
void HTMLTabPwaBase::setSpectrumRangeX() {
    const pwa::FftRange range =
        pwa::fftRange(waveFrequency->get(), waveNofPoints->get(), maxFftHarmonics->get());
    setRangeX(0.0, harmonicAxis ? static_cast<double>(range.harmonicCount) : range.maxFrequency, true);
}

// For the phase and time views only; its caller rules out the spectra. A shift of 90 with a width
// of 180 gives a phase axis from 90 to 270.
void HTMLTabPwaBase::setWindowRangeX() {
    if (timeMode) {
        const auto [lo, hi] = pwa::timeRange(shift->get(), widthPhase->get(), waveFrequency->get());
        setRangeX(lo, hi, true);
        updateTimeFields();
    } else {
        setRangeX(shift->get(), shift->get() + widthPhase->get(), false);
    }
}

void HTMLTabPwaBase::fixScalingX() {
    plot->setScalingX(scalingFull);
}

// Rebuilds everything that depends on the view, in a fixed order: flags, plot settings, controls,
// axis, then the hook for the derived tab. The flags come first because the callbacks set off
// further down read them. The hook runs after the axis is in place, so a derived tab can adjust
// the finished result.
void HTMLTabPwaBase::onChangeTransformation(const std::string& /*changed*/) {
    const int64_t view = transformation->get();
    fftMode = view == viewFrequency || view == viewHarmonic;
    timeMode = view == viewTime;
    harmonicAxis = view == viewHarmonic;
    PlotDisplaySettings settings = plot->getDisplaySettings();
    settings.fftMode = fftMode;
    settings.timeAxis = timeMode;
    settings.harmonicAxis = harmonicAxis;
    plot->applyWaveSettings(settings);

    // A spectrum has no window to choose, so the width and the copy button are locked. In the time
    // view the time fields take the place of shift and width.
    widthPhase->setReadOnlyUI(fftMode);
    copyFromRange->setReadOnlyUI(fftMode);
    acqTimeLabel->setIfChanged(fftMode ? "Resolution (Hz)" : "Acq Time (s)");
    startLabel->setIfChanged(timeMode ? "Start Time (s)" : "Start Phase (deg)");
    widthLabel->setIfChanged(timeMode ? "Width (s)" : "Width (deg)");
    resolution->setHiddenUI(!fftMode);
    maxFftHarmonics->setHiddenUI(!fftMode);
    maxFftHarmonicsLabel->setHiddenUI(!fftMode);
    startTime->setHiddenUI(!timeMode);
    widthTime->setHiddenUI(!timeMode);
    shift->setHiddenUI(timeMode);
    widthPhase->setHiddenUI(timeMode);
    // Which of acquisition time, its text for "never" and the resolution shows depends on fftMode,
    // so this has to be worked out again with the new flags.
    onChangeAcquisitionTime("");

    // A copy: label, unit, scale and range are gathered here and reach the plot together through
    // copySettings below.
    Limit x = plot->getXLimit();
    if (fftMode) {
        // The width goes back to one full period. Its callback sees fftMode already set and leaves
        // the axis alone.
        widthPhase->setIfChanged(pwa::kDegreesPerPeriod);
        plot->setMappingY(mappingLog);
        x.alignment = alignStart;
        x.label = harmonicAxis ? "Harmonic" : "Frequency";
        x.symbol = harmonicAxis ? "" : "f";
        x.unit = harmonicAxis ? "" : "Hz";
        x.unitScale = 1.0;
        const pwa::FftRange range =
            pwa::fftRange(waveFrequency->get(), waveNofPoints->get(), maxFftHarmonics->get());
        x.setMinMax(0.0, harmonicAxis ? static_cast<double>(range.harmonicCount) : range.maxFrequency);
    } else if (timeMode) {
        plot->setMappingY(mappingLinear);
        x.alignment = alignCenter;
        x.label = "Time";
        x.symbol = "T";
        x.unit = "s";
        x.unitScale = 1.0;
        const auto [lo, hi] = pwa::timeRange(shift->get(), widthPhase->get(), waveFrequency->get());
        x.setMinMax(lo, hi);
    } else {
        plot->setMappingY(mappingLinear);
        x.alignment = alignCenter;
        x.label = "Phase";
        x.symbol = "&#920;";
        x.unit = "deg";
        x.unitScale = kRadiansToDegrees;
        x.setMinMax(shift->get(), shift->get() + widthPhase->get());
    }
    plot->getXLimit().copySettings(x);
    fixScalingX();
    if (timeMode) {
        updateTimeFields();
    }
    onViewChanged();
    plot->markChanged();
}

// The time fields follow the degrees. Their callbacks convert back to degrees, and the circle ends
// there because the value is then unchanged.
void HTMLTabPwaBase::updateTimeFields() {
    const double f = waveFrequency->get();
    startTime->setIfChanged(pwa::secondsOfDegrees(shift->get(), f));
    widthTime->setIfChanged(pwa::secondsOfDegrees(widthPhase->get(), f));
}

// The spectra do not depend on the shift, so their axis stays.
void HTMLTabPwaBase::onChangeShift(const std::string& /*changed*/) {
    if (!fftMode) {
        setWindowRangeX();
    }
}

// Turns a time into the shift that the unit understands: 0.00025 s at 1000 Hz is 0.00025 * 360 *
// 1000 = 90 degrees. NaN stands for "no time known" and is left as it is, which also ends the call
// that writing NaN below sets off.
void HTMLTabPwaBase::onChangeStartTime(const std::string& /*changed*/) {
    const double t = startTime->get();
    if (std::isnan(t)) {
        return;
    }
    const double f = waveFrequency->get();
    // Written as a negation so that a NaN frequency is caught too; f <= 0.0 would let it pass.
    if (!(f > 0.0) || !std::isfinite(f)) {
        startTime->setIfChanged(std::numeric_limits<double>::quiet_NaN());
    } else if (timeMode) {
        shift->setIfChanged(t * pwa::kDegreesPerPeriod * f);
    }
}

// Works like the start time, but the result passes through onChangeWidthPhase and is snapped
// there: 0.0005 s at 1000 Hz is 180 degrees, the width of harmonic 2.
void HTMLTabPwaBase::onChangeWidthTime(const std::string& /*changed*/) {
    const double t = widthTime->get();
    if (std::isnan(t)) {
        return;
    }
    const double f = waveFrequency->get();
    if (!(f > 0.0) || !std::isfinite(f)) {
        widthTime->setIfChanged(std::numeric_limits<double>::quiet_NaN());
    } else if (timeMode) {
        widthPhase->setIfChanged(t * pwa::kDegreesPerPeriod * f);
    }
}

// The unit knows no width, only a harmonic, so the width is turned into one and onChangeHarmonic
// writes the exact width back. If a width of 100 leads to harmonic 4, the field ends at 90.
void HTMLTabPwaBase::onChangeWidthPhase(const std::string& /*changed*/) {
    const std::optional<int64_t> asked = pwa::harmonicOfWidth(widthPhase->get());
    if (!asked) {
        // A window of no width has no harmonic: the width of the harmonic in force stands.
        QO_LOG(logging::warning) << "Refused the PWA width " << widthPhase->get() << " of " << getId() << ".";
        // The lower bound of 1 avoids a division by zero: with harmonic 0 the width becomes 360.
        widthPhase->set(pwa::kDegreesPerPeriod / static_cast<double>(std::max<int64_t>(harmonic->get(), 1)));
        return;
    }
    // Written even if the harmonic stays the same, so that its news can replace an inexact width
    // by 360 / harmonic.
    harmonic->set(*asked);
    if (timeMode) {
        updateTimeFields();
    } else if (!fftMode) {
        setRangeX(shift->get(), shift->get() + widthPhase->get(), false);
    }
}

// A harmonic of zero or below gives no width, so the shown one stays. Harmonic 3 gives 120
// degrees.
void HTMLTabPwaBase::onChangeHarmonic(const std::string& /*changed*/) {
    if (harmonic->get() > 0) {
        widthPhase->setIfChanged(pwa::kDegreesPerPeriod / static_cast<double>(harmonic->get()));
    }
}

void HTMLTabPwaBase::onChangeStartWidthReset(const std::string& /*changed*/) {
    if (startWidthReset->get()) {
        shift->setIfChanged(0.0);
        widthPhase->setIfChanged(pwa::kDegreesPerPeriod);
    }
}

// Takes the visible part of the plot as the new window. The time view is converted first: at 1000
// Hz an axis from 0.00025 to 0.00075 s gives a start of 90 and a span of 180 degrees. The span and
// the present width then decide the copied width. A refused width or a start that is not finite
// leaves the window untouched.
void HTMLTabPwaBase::onChangeCopyFromRange(const std::string& /*changed*/) {
    if (!copyFromRange->get() || fftMode) {
        return;
    }
    const Limit& x = plot->getXLimit();
    const double toDegrees = timeMode ? copyFrequency() * pwa::kDegreesPerPeriod : 1.0;
    // Both values must be computed before the first write below: x refers to the plot's live
    // limit, and setting the width moves that limit through its callback.
    const double start = x.pStart * toDegrees;
    const std::optional<double> copied = pwa::copiedWidth((x.pEnd - x.pStart) * toDegrees, widthPhase->get());
    if (!copied || !std::isfinite(start)) {
        return;
    }
    widthPhase->setIfChanged(*copied);
    shift->setIfChanged(start);
    fixScalingX();
    if (timeMode) {
        updateTimeFields();
    }
}

// A path that is not in the tree, a node of another type or one without values leaves the fields
// as they were. Otherwise only the newest wave counts. A changed frequency moves the axis through
// its own callback, and onWaveRead comes last so that a derived tab finds the header fields
// filled.
void HTMLTabPwaBase::onChangeWave(const std::string& changed) {
    DAQNodeTree* tree = getNodeTree();
    if (tree == nullptr) {
        return;
    }
    const auto found = tree->find(changed);
    if (found == tree->end() || !found->second) {
        return;
    }
    const auto* node = dynamic_cast<const qoData<qoPwaWave>*>(found->second.get());
    if (node == nullptr || node->empty()) {
        return;
    }
    const qoPwaWave& last = node->getLastValue();
    commensurability->setIfChanged(last.commensurable);
    overflow->setIfChanged(last.overflow != 0);
    waveFrequency->setIfChanged(last.frequency);
    waveNofPoints->setIfChanged(static_cast<int64_t>(last.bins.size()));
    onWaveRead();
}

// The phase axis is in degrees and does not depend on the frequency. In the time view a frequency
// of 0 gives no time scale, so the last range stays.
void HTMLTabPwaBase::onChangeWaveFrequency(const std::string& /*changed*/) {
    if (fftMode) {
        setSpectrumRangeX();
    } else if (timeMode && waveFrequency->get() != 0.0) {
        const auto [lo, hi] = pwa::timeRange(shift->get(), widthPhase->get(), waveFrequency->get());
        setRangeX(lo, hi, true);
        updateTimeFields();
    }
}

// The level itself does not light the lamp: 20 leaves it dark, 21 turns it on.
void HTMLTabPwaBase::onChangeCommensurability(const std::string& /*changed*/) {
    commensurabilityLed->setIfChanged(commensurability->get() > kCommensurabilityLevel ? 1 : 0);
}

// Shows either the number or the text for an endless acquisition, and neither in a spectrum, where
// the resolution takes their place. The resolution is the inverse of the time: 0.5 s gives 2 Hz,
// an infinite time gives 0. The progress bar is hidden up to and including 1.5 s, and when there
// is no end to progress towards.
void HTMLTabPwaBase::onChangeAcquisitionTime(const std::string& /*changed*/) {
    const double t = acquisitionTime->get();
    const bool never = std::isinf(t) && t > 0.0;
    progress->setHiddenUI(t <= kLongestUnshownAcquisition || never);
    acquisitionTime->setHiddenUI(never || fftMode);
    acquisitionTimeInf->setHiddenUI(!never || fftMode);
    resolution->setIfChanged(1.0 / t);
}

// The bound depends on the number of points in the newest wave, 1024 until one has arrived. A
// value within bounds goes to the plot first and then sets the end of the axis.
void HTMLTabPwaBase::onChangeMaxFftHarmonics(const std::string& /*changed*/) {
    const int64_t bounded = pwa::clampMaxFftHarmonics(maxFftHarmonics->get(), waveNofPoints->get());
    if (maxFftHarmonics->setIfChanged(bounded)) {
        // The corrected value comes back through this callback.
        return;
    }
    PlotDisplaySettings settings = plot->getDisplaySettings();
    settings.harmonicCount = bounded;
    plot->applyWaveSettings(settings);
    setSpectrumRangeX();
}

// The view is stored under the key of the tab's kind. The plot gets a subtree of its own, while
// the plot math writes straight into the tab's tree, so its keys must not collide with those used
// here.
void HTMLTabPwaBase::save(boost::property_tree::ptree& tree) {
    HTMLFigureBase::save(tree);
    tree.put("signal", signal->get());
    tree.put(names.transformationKey, transformation->get());
    saveOwnSettings(tree);
    plot->save(tree.put_child("plot", boost::property_tree::ptree()));
    if (plotMath) {
        plotMath->save(tree);
    }
}

// A missing key keeps the present value. The view is set before the plot is loaded because a
// change of view rewrites the axis, scaling and mapping, which would overwrite what the plot had
// just restored.
void HTMLTabPwaBase::load(const boost::property_tree::ptree& tree, int32_t version) {
    HTMLFigureBase::load(tree, version);
    signal->set(tree.get<std::string>("signal", signal->get()));
    transformation->set(tree.get<int64_t>(names.transformationKey, transformation->get()));
    loadOwnSettings(tree);
    // Without a stored plot this passes the empty default tree, a temporary that lives only until
    // the end of the statement; do not keep the returned reference in a variable.
    plot->load(tree.get_child("plot", boost::property_tree::ptree()), version);
    if (plotMath) {
        plotMath->load(tree, version);
    }
}

}  // namespace kelvor::detail
