/*
 * Drives an oscilloscope tab by keeping page controls, instrument nodes and one plot in step.
 * Parameter changes arrive in handlers that set other parameters, and these circles come to rest
 * because most writes use setIfChanged. The shared state is the channel mask, the selected
 * signals, the run flags and the time or frequency mode; the mode decides the signal suffix under
 * which the plot knows its waves. The constructor rejects unknown device families, init creates
 * the parameters the family has, and onChildrenConstructed then links the page's panels.
 * Parameters of another family stay null, so code must test the pointer or the family first.
 */
#include "figure/HTMLFigureScope.hpp"

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "client/QOAPIVersion.hpp"
#include "daq/DAQConnection.hpp"
#include "figure/AxisDefaults.hpp"
#include "figure/FigureText.hpp"
#include "figure/HTMLPlotMath.hpp"
#include "figure/ScopeFigureLimits.hpp"
#include "figure/SweeperApplications.hpp"
#include "model/Device.hpp"
#include "model/FeatureEnum.hpp"
#include "model/LocalParameters.hpp"
#include "model/ReplaceParams.hpp"
#include "model/SessionContext.hpp"
#include "model/SignalAxis.hpp"
#include "node/PathIndex.hpp"
#include "ui/HTMLElementClasses.hpp"
#include "ui/HTMLIdMap.hpp"
#include "ui/HTMLObjectSelect.hpp"
#include "wave/SVGPlotScope.hpp"
#include "wave/SVGWaveScope.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/split.hpp>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <mutex>
#include <set>
#include <vector>

namespace kelvor::impl {
namespace {

// The run select's values.
constexpr int64_t kStopped = 0;
constexpr int64_t kRunning = 1;
constexpr int64_t kSingleShot = 2;
constexpr int64_t kTimeDisplay = 0;
constexpr int64_t kFrequencyDisplay = 1;
// Channel masks of JXR and RQ scopes.
constexpr int64_t kChannel1 = 1;
constexpr int64_t kChannel2 = 2;
// The two channel bits together, 1 | 2, so a channel can be added with | and removed with & ~.
constexpr int64_t kBothChannels = 3;
// Scope channels of one shot: one on KX2.
constexpr int64_t kChannelsKX2 = 1;
constexpr int64_t kChannelsJXR = 2;

// Throws for a device of any other family; as the constructor calls it, no scope figure comes into
// being for one.
void requireScopeFamily(const Device& device) {
    if (!device.isFamily(device_family::kx2 | device_family::jxr | device_family::rq)) {
        throw QOException("Device family not handled for device type " + device.getDeviceType());
    }
}

}  // namespace

HTMLFigureScope::HTMLFigureScope(std::string elementId, std::string format, std::string parentElementId,
                                 const PageServices& pageServices, InstrumentServices instrument)
    : HTMLFigureBase("Scope", std::move(elementId), std::move(format), std::move(parentElementId), pageServices,
                     instrument),
      waveProxy(std::make_shared<LocalCallbackProxy>(pageServices)) {
    requireScopeFamily(instrument_.device);
    plot = std::make_shared<SVGPlotScope>(getId() + "p0", getId(), this, pageServices, instrument);
    Limit& x = plot->getXLimit();
    Limit& y = plot->getYLimit();
    x.setScreenGeometry(70, 400);
    y.setScreenGeometry(32, 300);
    // The first time span is 2048 samples, the same number as the initial record length: a time
    // base of 1 ns would give an axis from 0 to 2.048 µs.
    setAxisDefaults(x, 0.0, 2048.0 * instrument_.device.getTimeBase(), alignStart, scalingFull, "Time", "t", "s");
    setAxisDefaults(y, -0.5, 0.5, alignCenter, scalingFull, "Voltage", "U", "V");
}

HTMLFigureScope::~HTMLFigureScope() = default;

bool HTMLFigureScope::isKX2() const {
    return instrument_.device.isFamily(device_family::kx2);
}

bool HTMLFigureScope::hasDigitizer() const {
    return instrument_.device.hasOption("DIG");
}

// At this API level the mask may not name both channels, so the two display switches act as
// alternatives.
bool HTMLFigureScope::oneChannelPerShot() const {
    return instrument_.connection.apiLevel() == QO_API_LEVEL_1;
}

std::string HTMLFigureScope::signalSuffix() const {
    // In the time display the suffix is empty even while the power or density switch is on. In the
    // frequency display channel "0" becomes "0", "0Pwr", "0BWN" or "0PwrBWN".
    if (!frequencyMode) {
        return {};
    }
    return std::string(power->get() ? "Pwr" : "") + (spectralDensity->get() ? "BWN" : "");
}

std::string HTMLFigureScope::path(const char* text) const {
    ReplaceParamMap placeholders("tab", getId());
    setReplaceParam(placeholders, "device", deviceSerial());
    return replaceParams(placeholders, text);
}

void HTMLFigureScope::init() {
    HTMLFigureBase::init();
    // The plot's own parameters are set up before the figure's handlers, which use the plot, are
    // bound.
    plot->init();
    setPlot(plot);
    addChild(plot, {path("/$device$/scopes/0/wave")});
    const bool kx2 = isKX2();
    const bool digitizer = hasDigitizer();
    createLocalParameter(mappingX, path("/local/$tab$/mappingx"), int64_t{0}, &HTMLFigureScope::onChangeMappingX);
    createLocalParameter(signalSelect, path("/local/$tab$/signalselect"), std::string(),
                         &HTMLFigureScope::onChangeSignalSelect);
    createLocalParameter(signalToAdd, path("/local/$tab$/signaltoadd"), path("/$device$/scopes/0/wave"),
                         &HTMLFigureScope::onChangeSignalToAdd);
    createLocalParameter(channelToAdd, path("/local/$tab$/channeltoadd"), std::string("0"));
    createLocalParameter(signalAdd, path("/local/$tab$/signaladd"), int64_t{0}, &HTMLFigureScope::onChangeSignalAdd);
    createLocalParameter(groupSelect, path("/local/$tab$/groupselect"), std::string(),
                         &HTMLFigureScope::onChangeGroupSelect);
    createLocalParameter(signalDelete, path("/local/$tab$/signaldelete"), std::string(),
                         &HTMLFigureScope::onChangeSignalDelete);
    createLocalParameter(signalActive, path("/local/$tab$/signalactive"), std::string(),
                         &HTMLFigureScope::onChangeSignalActive);
    // run and single share one handler, which tells them apart by the path it is given.
    createLocalParameter(run, path("/local/$tab$/run"), false, &HTMLFigureScope::onChangeRun);
    createLocalParameter(single, path("/local/$tab$/single"), false, &HTMLFigureScope::onChangeRun);
    createLocalParameter(runMode, path("/local/$tab$/runmode"), kStopped, &HTMLFigureScope::onChangeRunMode);
    createLocalParameter(scopeMode, path("/local/$tab$/scopemode"), kTimeDisplay, &HTMLFigureScope::onChangeScopeMode);
    createLocalParameter(time, path("/$device$/scopes/0/time"), int64_t{0}, &HTMLFigureScope::onChangeTime);
    createLocalParameter(enable, path("/$device$/scopes/0/enable"), false, &HTMLFigureScope::onChangeScopeEnable);
    // On a KX2 these pointers stay null. Methods used by all families must therefore check them,
    // as start does with trigForce and stop does with deviceSingle.
    if (!kx2) {
        createLocalParameter(trigPreDelay, path("/$device$/scopes/0/trigpredelay"), int64_t{0},
                             &HTMLFigureScope::updateXRange);
        createLocalParameter(lengthMode, path("/local/$tab$/lengthmode"), int64_t{0},
                             &HTMLFigureScope::onChangeLengthMode);
        createLocalParameter(length, path("/$device$/scopes/0/length"), int64_t{2048}, &HTMLFigureScope::onChangeLength);
        createLocalParameter(deviceSingle, path("/$device$/scopes/0/single"), false,
                             &HTMLFigureScope::onChangeDeviceSingle);
        createLocalParameter(segmentsEnable, path("/$device$/scopes/0/segments/enable"), false,
                             &HTMLFigureScope::onChangeSegmentsEnable);
        createLocalParameter(segmentsCount, path("/$device$/scopes/0/segments/count"), int64_t{1});
        createLocalParameter(trigForce, path("/$device$/scopes/0/trigforce"), false);
        createLocalParameter(hysteresisMode, path("/$device$/scopes/0/trighysteresis/mode"), int64_t{0},
                             &HTMLFigureScope::onChangeHysteresisMode);
        createLocalParameter(hysteresisAbsolute, path("/$device$/scopes/0/trighysteresis/absolute"), 0.0,
                             &HTMLFigureScope::onChangeRangeSource);
        createLocalParameter(hysteresisRelative, path("/$device$/scopes/0/trighysteresis/relative"), 0.0,
                             &HTMLFigureScope::onChangeHysteresisRelative);
        createLocalParameter(hysteresisPercent, path("/local/$tab$/hysteresispercent"), 0.0,
                             &HTMLFigureScope::onChangeHysteresisPercent);
        createLocalParameter(holdoffMode, path("/$device$/scopes/0/trigholdoffmode"), int64_t{0},
                             &HTMLFigureScope::onChangeHoldoffMode);
        createLocalParameter(holdoffCount, path("/$device$/scopes/0/trigholdoffcount"), int64_t{0});
    }
    createLocalParameter(lengthTime, path("/local/$tab$/lengthtime"), 4e-6, &HTMLFigureScope::onChangeLengthTime);
    createLocalParameter(filterWeight, path("/local/$tab$/filterweight"), int64_t{10},
                         &HTMLFigureScope::onChangeFilterWeight);
    createLocalParameter(avgFilter, path("/local/$tab$/avgfilter"), int64_t{0}, &HTMLFigureScope::onChangeAvgFilter);
    // Shares the weight's handler, which passes this flag on as the request to clear the average.
    createLocalParameter(avgFilterReset, path("/local/$tab$/avgfilterreset"), false,
                         &HTMLFigureScope::onChangeFilterWeight);
    // The other families hold a bit mask here, and their handler turns a mask of 0 into channel 1,
    // so they start with that value at once.
    createLocalParameter(channel, path("/$device$/scopes/0/channel"), kx2 ? int64_t{0} : kChannel1,
                         &HTMLFigureScope::onChangeChannel);
    createLocalParameter(trigChannel, path("/$device$/scopes/0/trigchannel"), int64_t{0},
                         &HTMLFigureScope::onChangeTrigChannel);
    // The proxy was made in the constructor and is bound to the wave node here, so incoming shots
    // reach onScopeWave.
    addLocalParameter(waveProxy, path("/$device$/scopes/0/wave"), &HTMLFigureScope::onScopeWave);
    createLocalParameter(invalidFrame, "/local/scopes/0/invalidframe", false);
    createLocalParameter(segmentNumber, path("/local/$tab$/segmentnumber"), int64_t{0});
    createLocalParameter(triggerNumber, path("/local/$tab$/triggernumber"), int64_t{0});
    createLocalParameter(segmentCount, path("/local/$tab$/segmentcount"), int64_t{0});
    createLocalParameter(triggerCount, path("/local/$tab$/triggercount"), int64_t{0});
    createLocalParameter(holdoff, path("/$device$/scopes/0/trigholdoff"), 0.0);

    std::vector<std::string> initial{path("/$device$/scopes/0/wave.0")};
    if (kx2) {
        createLocalParameter(sigInRange0, path("/$device$/sigins/0/range"), 1.0, &HTMLFigureScope::onChangeRangeSource);
        createLocalParameter(sigInRange1, path("/$device$/sigins/1/range"), 1.0, &HTMLFigureScope::onChangeRangeSource);
        const std::size_t outputs = instrument_.device.featureCount(getFeatureEnum("sigouts"));
        for (std::size_t i = 0; i < outputs; ++i) {
            // Two passes fill the path: path() puts in the device and leaves $index$, which is
            // then replaced by the output's number, as in "/dev1/sigouts/1/range".
            ReplaceParamMap output("index", std::to_string(i));
            appendLocalParameter(sigOutRanges, replaceParams(output, path("/$device$/sigouts/$index$/range")), 1.0,
                                 &HTMLFigureScope::onChangeRangeSource);
        }
        createLocalParameter(trigLevelKX2, path("/$device$/scopes/0/triglevel"), 0.0,
                             &HTMLFigureScope::onChangeTrigLevel);
        relativeTrigLevel = std::make_shared<LocalParameterDouble>(page(), 0.0, true);
        addLocalParameter(relativeTrigLevel, "/local/scopes/0/triglevel", &HTMLFigureScope::onChangeRelativeTrigLevel);
        createLocalParameter(trigLevelVolts, path("/local/$tab$/triglevelvolts"), 0.0,
                             &HTMLFigureScope::onChangeTrigLevelVolts);
    } else {
        // The second channel is selected from the start when the device has the digitizer option;
        // otherwise "wave.0" is the whole selection.
        if (digitizer) {
            initial.push_back(path("/$device$/scopes/0/wave.1"));
        }
        // The ranges of the inputs the trigger may take, for a relative hysteresis: an RQ's input 1 is its
        // current input.
        createLocalParameter(sigInRange0, path("/$device$/sigins/0/range"), 1.0, &HTMLFigureScope::onChangeRangeSource);
        createLocalParameter(sigInRange1,
                             path(instrument_.device.isFamily(device_family::rq) ? "/$device$/currins/0/range"
                                                                                 : "/$device$/sigins/1/range"),
                             1.0, &HTMLFigureScope::onChangeRangeSource);
        createLocalParameter(fullScale0, path("/$device$/scopes/0/channels/0/fullscale"), 1.0,
                             &HTMLFigureScope::onChangeRangeSource);
        createLocalParameter(fullScale1, path("/$device$/scopes/0/channels/1/fullscale"), 1.0,
                             &HTMLFigureScope::onChangeRangeSource);
        createLocalParameter(inputSelect0, path("/$device$/scopes/0/channels/0/inputselect"), int64_t{0},
                             &HTMLFigureScope::onChangeInputSelect);
        createLocalParameter(inputSelect1, path("/$device$/scopes/0/channels/1/inputselect"), int64_t{0},
                             &HTMLFigureScope::onChangeInputSelect);
        createLocalParameter(limitLower0, path("/$device$/scopes/0/channels/0/limitlower"), 0.0);
        createLocalParameter(limitUpper0, path("/$device$/scopes/0/channels/0/limitupper"), 0.0);
        createLocalParameter(limitLower1, path("/$device$/scopes/0/channels/1/limitlower"), 0.0);
        createLocalParameter(limitUpper1, path("/$device$/scopes/0/channels/1/limitupper"), 0.0);
        createLocalParameter(trigGateInputSelect, path("/$device$/scopes/0/triggate/inputselect"), int64_t{0});
        createLocalParameter(trigGateEnable, path("/$device$/scopes/0/triggate/enable"), false);
        createLocalParameter(bwLimit1, path("/$device$/scopes/0/channels/1/bwlimit"), false);
        createLocalParameter(display0, path("/local/$tab$/channels/0/display"), true, &HTMLFigureScope::onChangeDisplay0);
        createLocalParameter(display1, path("/local/$tab$/channels/1/display"), false, &HTMLFigureScope::onChangeDisplay1);
        // Without the option these parameters still exist, so the handlers can use them unchecked,
        // but their controls are locked. The list holds plain pointers because the members differ
        // in type; ownership stays with the members.
        if (!digitizer) {
            for (SubscriberBase* secondChannel : std::initializer_list<SubscriberBase*>{
                     inputSelect1.get(), display1.get(), trigGateInputSelect.get(), trigGateEnable.get(), bwLimit1.get()}) {
                secondChannel->setReadOnlyUI(true);
            }
        }
    }
    createLocalParameter(triggered, path("/local/$tab$/triggered"), int64_t{0});
    createLocalParameter(persistence, path("/local/$tab$/persistence"), false, &HTMLFigureScope::onChangePersistence);
    createLocalParameter(window, path("/local/$tab$/window"), int64_t{1}, &HTMLFigureScope::onChangeWindow);
    createLocalParameter(resolution, path("/local/$tab$/resolution"), 1.0);
    createLocalParameter(power, path("/local/$tab$/power"), false, &HTMLFigureScope::onChangePower);
    createLocalParameter(spectralDensity, path("/local/$tab$/spectraldensity"), false,
                         &HTMLFigureScope::onChangeSpectralDensity);
    createLocalParameter(trigUnit, path("/local/$tab$/trigunit"), std::string("(V)"));
    createLocalParameter(unitChange, "/local/unitchange", false, &HTMLFigureScope::onChangeUnit);
    createLocalParameter(showTrigger, path("/local/$tab$/showtrigger"), true);
    createLocalParameter(hysteresisBand, path("/local/$tab$/hysteresisband"), 0.0);
    // The pointer test comes first because a KX2 has no segment parameters.
    if (segmentsEnable && !digitizer) {
        segmentsEnable->setReadOnlyUI(true);
        segmentsCount->setReadOnlyUI(true);
    }
    std::set<std::string> selection(initial.begin(), initial.end());
    // Set near the end because the selection's handler reads the channel, the group, the filter
    // weight and the persistence, which must all exist by then.
    signalSelect->setIfChanged(joinSet(selection));
    if (trigForce) {
        // Forcing a trigger makes sense during a run, so the control stays locked until start
        // opens it.
        trigForce->setReadOnlyUI(true);
    }
}

void HTMLFigureScope::onChildrenConstructed() {
    plotMath = detail::attachPlotMathOf(*this);
    if (!isKX2()) {
        try {
            // A page without this select costs a log line and no more; the options are updated in
            // either case.
            hysteresisSelect = std::dynamic_pointer_cast<HTMLObjectSelect>(idMap()->get(getId() + "trighysteresismode"));
        } catch (const std::exception& error) {
            QO_LOG(logging::warning) << "Caught exception in HTMLFigureScope " << error.what();
        }
        updateHysteresisOptions();
    }
}

// Applies one edit to the plot's display settings while the other fields keep their values. The
// callable must take the settings by reference, or its edit would be lost with its own copy.
template <class Change>
void HTMLFigureScope::changeWaveSettings(Change change) {
    PlotDisplaySettings settings = plot->getDisplaySettings();
    change(settings);
    plot->applyWaveSettings(settings);
}

void HTMLFigureScope::setWaveAveraging(bool clear) {
    // Weight and persistence are sent together, so a change of one cannot reach the plot with an
    // outdated value of the other.
    plot->setWaveAveraging(filterWeight->get(), persistence->get(), clear);
}

// ---- run state ----

void HTMLFigureScope::onChangeRun(const std::string& changed) {
    followRunButtons(changed, *run, *single);
    // run takes precedence over single, and with both off the result is stopped. Writing runMode
    // may call onChangeRunMode, which finds the buttons already right and ends the circle.
    runMode->setIfChanged(run->get() ? kRunning : single->get() ? kSingleShot : kStopped);
}

// The opposite direction of onChangeRun: the select's value is turned into button states.
void HTMLFigureScope::onChangeRunMode(const std::string& /*path*/) {
    switch (runMode->get()) {
        case kStopped:
            run->setIfChanged(false);
            single->setIfChanged(false);
            break;
        case kRunning:
            // Sets one button; its change leads to onChangeRun, which settles the pair through
            // followRunButtons.
            run->setIfChanged(true);
            break;
        case kSingleShot:
            single->setIfChanged(true);
            break;
        default:
            QO_LOG(logging::warning) << "Illegal scope run selection " << runMode->get() << ".";
            // Derives the select's value from the buttons again, so an illegal number is replaced
            // by one of the three known ones. The path is empty because no button has changed.
            onChangeRun(std::string());
    }
}

void HTMLFigureScope::start() {
    // Keeps the trigger number from before the run, so it has to be read before the scope is
    // enabled.
    triggerNumberAtStart = triggerNumber->get();
    // A run that has taken no shot yet must not show the last run's count.
    triggerCount->setIfChanged(0);
    if (trigForce) {
        trigForce->setReadOnlyUI(false);
    }
    enable->setIfChanged(true);
    HTMLFigureBase::start();
    // Takes back the hold that stop puts on the shots.
    changeWaveSettings([](PlotDisplaySettings& s) { s.holdShots = false; });
}

void HTMLFigureScope::stop() {
    if (trigForce) {
        trigForce->setReadOnlyUI(true);
    }
    // A single that still waits for its trigger is called off on the instrument too; a scope that ended by
    // itself (enable already off) keeps the flags it has.
    if (enable->get()) {
        // This has to happen while enable is still on, because the test above is what separates a
        // stop by the user from a scope that ended by itself.
        syncRunState();
    }
    enable->setIfChanged(false);
    HTMLFigureBase::stop();
    // If the instrument's single flag is still set, holdShots keeps its value. A KX2 has no such
    // flag, so there the shots are held at each stop.
    if (!deviceSingle || !deviceSingle->get()) {
        changeWaveSettings([](PlotDisplaySettings& s) { s.holdShots = true; });
    }
}

void HTMLFigureScope::syncRunState() {
    // Copies the page's single button to the instrument; without the node, as on a KX2, it does
    // nothing.
    if (deviceSingle) {
        deviceSingle->setIfChanged(single->get());
    }
}

void HTMLFigureScope::onChangeScopeEnable(const std::string& changed) {
    // Here the instrument leads and the buttons follow: off releases both, on presses single if
    // the instrument's single flag is set and run otherwise.
    if (!enable->get()) {
        run->setIfChanged(false);
        single->setIfChanged(false);
    } else if (deviceSingle && deviceSingle->get()) {
        single->setIfChanged(true);
    } else {
        run->setIfChanged(true);
    }
    onChangeRun(changed);
    // The average is cleared when a continuous run begins. A single shot and a switch-off pass
    // false and ask for no clearing.
    setWaveAveraging(enable->get() && !(deviceSingle && deviceSingle->get()));
}

void HTMLFigureScope::onChangeDeviceSingle(const std::string& changed) {
    // A falling flag releases the button, but a rising one does not press it; that happens in
    // onChangeScopeEnable once the scope is enabled.
    if (!deviceSingle->get()) {
        single->setIfChanged(false);
    }
    onChangeRun(changed);
}

// ---- channels ----

void HTMLFigureScope::onChangeChannel(const std::string& /*path*/) {
    rangeDirty = true;
    illegalChannelLogged = false;
    if (isKX2()) {
        return;
    }
    // A mask of 0 records nothing, and both channels at once are not possible with one channel per
    // shot; either is replaced by channel 1. At that API level mask 3 becomes 1, with display 0 on
    // and display 1 off.
    int64_t mask = channel->get();
    if (mask == 0 || (oneChannelPerShot() && mask == kBothChannels)) {
        channel->setIfChanged(kChannel1);
        mask = kChannel1;
    }
    // The display handlers write the mask back. They compute the value it already has, so no
    // further change follows.
    display0->setIfChanged((mask & kChannel1) != 0);
    display1->setIfChanged((mask & kChannel2) != 0);
    showRecordedChannels(true);
}

// Matches the visibility of the channel waves to the mask. With reactivate false it can hide waves
// but not show them, so a signal the user switched off stays off when the selection is rebuilt.
void HTMLFigureScope::showRecordedChannels(bool reactivate) {
    if (isKX2()) {
        return;
    }
    const int64_t mask = channel->get();
    // A copy: each change of a signal's state builds the plot's wave list anew.
    const std::vector<std::shared_ptr<SVGWaveBase>> waves = plot->getWaves();
    for (const auto& wave : waves) {
        const PathSignalPair& pair = wave->getSignal();
        const std::string channelIndex = stripSweeperSignalSuffix(pair.signal);
        // The suffix is gone at this point, so "0Pwr" counts as channel 0. Signals other than the
        // two channels are left alone.
        if (channelIndex != "0" && channelIndex != "1") {
            continue;
        }
        // A channel the scope does not record has no shot to show: its old one would stand frozen.
        const bool recorded = (mask & (channelIndex == "0" ? kChannel1 : kChannel2)) != 0;
        // With mask 2 a visible channel 0 is hidden in either case, whereas a hidden channel 1
        // comes back only if reactivate is true.
        if (wave->isVisible() != recorded && (reactivate || !recorded)) {
            plot->setSignalActive(pair.toString(), recorded);
            plot->updateWaveStyles();
        }
    }
}

void HTMLFigureScope::onChangeDisplay0(const std::string& /*path*/) {
    // With one channel per shot, switching this display off selects the other channel, so exactly
    // one of the two is on.
    if (oneChannelPerShot()) {
        channel->setIfChanged(display0->get() ? kChannel1 : kChannel2);
        display1->setIfChanged(!display0->get());
    } else if (display0->get()) {
        // Adds the channel's bit and keeps the other: 2 | 1 gives 3.
        channel->setIfChanged(channel->get() | kChannel1);
    } else if (channel->get() < kChannel2) {
        // The only channel shown stays.
        display0->set(true);
    } else {
        // Channel 2 is recorded here, so removing bit 1 turns mask 3 into 2 and never leaves it
        // empty.
        channel->setIfChanged(channel->get() & ~kChannel1);
    }
}

void HTMLFigureScope::onChangeDisplay1(const std::string& /*path*/) {
    if (oneChannelPerShot()) {
        channel->setIfChanged(display1->get() ? kChannel2 : kChannel1);
        display0->setIfChanged(!display1->get());
    } else if (display1->get()) {
        channel->setIfChanged(channel->get() | kChannel2);
    } else if ((channel->get() & kChannel1) == 0) {
        display1->set(true);
    } else {
        channel->setIfChanged(channel->get() & ~kChannel2);
    }
}

void HTMLFigureScope::onChangeInputSelect(const std::string& changed) {
    // Inputs from 16 on are scaled by the user's limits; the signal inputs have ranges of their own.
    constexpr int64_t kFirstScaledInput = 16;
    // Both inputs share this handler. In "/dev1/scopes/0/channels/1/inputselect" level 4, counted
    // from the device as 0, is the channel's number.
    if (extractIndexFromPathLevel(changed, 4) == 0) {
        rangeDirty = true;
        // Input 15 locks the limit fields and input 16 opens them.
        limitLower0->setReadOnlyUI(inputSelect0->get() < kFirstScaledInput);
        limitUpper0->setReadOnlyUI(inputSelect0->get() < kFirstScaledInput);
    } else {
        limitLower1->setReadOnlyUI(inputSelect1->get() < kFirstScaledInput);
        limitUpper1->setReadOnlyUI(inputSelect1->get() < kFirstScaledInput);
    }
}

void HTMLFigureScope::onChangeRangeSource(const std::string& /*path*/) {
    // Any range, full scale or absolute hysteresis can change the value axis and the volts shown
    // for the trigger, so all sources use this one handler.
    rangeDirty = true;
    updateTrigLevelVolts();
    updateHysteresisBand();
}

// ---- signals ----

void HTMLFigureScope::onChangeSignalSelect(const std::string& /*path*/) {
    std::set<std::string> selection;
    splitToSet(signalSelect->get(), ",", selection);
    // An empty text would become a signal without a path.
    selection.erase(std::string());
    // signalSelect keeps the bare names such as "wave.0", and the suffix is added just for the
    // plot. Switching the display therefore needs no change to the selection, only another run of
    // this method.
    const std::string suffix = signalSuffix();
    std::vector<PlotSignal> list;
    for (const std::string& text : selection) {
        const PathSignalPair pair(text);
        list.emplace_back(PathSignalPair(pair.path, pair.signal + suffix));
    }
    // Power and density name the channels anew, and the plot makes new waves for them: these show the
    // shot the channel's wave held, so that a stopped scope keeps its shot in every view.
    const std::vector<std::shared_ptr<SVGWaveBase>> before = plot->getWaves();
    plot->setSignals(list);
    handOverHeldShots(before);
    // Runs after the waves have been rebuilt, and with false so that it hides channels that are
    // not recorded without turning others on.
    showRecordedChannels(false);
    if (!list.empty()) {
        // The selection is sorted, so with the two scope channels chosen entry 0 is "wave.0" and
        // entry 1 is "wave.1". If channel 2 alone is recorded, the second entry becomes the active
        // group.
        const bool second = list.size() >= 2 && (channel->get() & 3) == kChannel2;
        groupSelect->setIfChanged(list[second ? 1 : 0].pair.toString());
    }
    updateAmplitudeUnit();
    // New waves have to receive the present display settings and averaging too, so both are sent
    // again even though they have not changed.
    plot->applyWaveSettings(plot->getDisplaySettings());
    setWaveAveraging(true);
}

void HTMLFigureScope::handOverHeldShots(const std::vector<std::shared_ptr<SVGWaveBase>>& before) {
    // Two waves belong to the same channel if their paths and their signals without suffix agree,
    // so "wave.0" and "wave.0PwrBWN" match.
    const auto channelOf = [](const SVGWaveBase& wave) {
        const PathSignalPair& pair = wave.getSignal();
        return PathSignalPair(pair.path, stripSweeperSignalSuffix(pair.signal));
    };
    for (const auto& wave : plot->getWaves()) {
        auto* scope = dynamic_cast<SVGWaveScope*>(wave.get());
        // A wave that was there before already has its shot, and waves of other types hold none to
        // take over.
        if (scope == nullptr || std::find(before.begin(), before.end(), wave) != before.end()) {
            continue;
        }
        for (const auto& old : before) {
            auto* held = dynamic_cast<SVGWaveScope*>(old.get());
            if (held != nullptr && channelOf(*old) == channelOf(*wave)) {
                scope->takeHeldShot(*held);
                // The first old wave of the channel supplies the shot; later ones are not looked
                // at.
                break;
            }
        }
    }
}

void HTMLFigureScope::onChangeSignalAdd(const std::string& /*path*/) {
    // The button's return to zero also arrives here and must not add a signal.
    if (signalAdd->get() == 0) {
        return;
    }
    // The choices as the page made them, also in the batch of the click.
    const std::string added = PathSignalPair(signalToAdd->current(), channelToAdd->current()).toString();
    std::set<std::string> selection;
    splitToSet(signalSelect->get(), ",", selection);
    selection.erase(std::string());
    // A signal already in the selection is not inserted, so the plot's waves are not rebuilt for
    // it.
    if (selection.insert(added).second) {
        signalSelect->setIfChanged(joinSet(selection));
    }
}

void HTMLFigureScope::onChangeSignalDelete(const std::string& /*path*/) {
    std::set<std::string> selection;
    splitToSet(signalSelect->get(), ",", selection);
    // The grouping control names the signal as the plot shows it, with the spectrum's suffix.
    const PathSignalPair shown(signalDelete->get());
    // "wave.0Pwr" is looked up as "wave.0", since the selection holds names without suffix. An
    // unknown name leaves everything as it is.
    if (selection.erase(PathSignalPair(shown.path, stripSweeperSignalSuffix(shown.signal)).toString()) != 0) {
        selection.erase(std::string());
        signalSelect->set(joinSet(selection));
    }
}

void HTMLFigureScope::onChangeSignalActive(const std::string& /*path*/) {
    std::vector<std::string> parts;
    boost::split(parts, signalActive->get(), boost::is_any_of(","));
    // Expects "signal,true"; a second part other than "true" switches the signal off, and text
    // without a comma is ignored.
    if (parts.size() >= 2) {
        plot->setSignalActive(parts[0], parts[1] == "true");
        plot->updateWaveStyles();
    }
}

void HTMLFigureScope::onChangeGroupSelect(const std::string& /*path*/) {
    plot->selectGroup(groupSelect->get());
    // The amplitude unit depends on the chosen group, so it is worked out after the plot has
    // switched.
    updateAmplitudeUnit();
}

void HTMLFigureScope::onChangeSignalToAdd(const std::string& /*path*/) {
    std::shared_ptr<HTMLObjectSelect> select;
    try {
        // A missing select raises an exception and one of another type becomes null; in both cases
        // the choices stay as they are.
        select = std::dynamic_pointer_cast<HTMLObjectSelect>(idMap()->get(getId() + "channelselect"));
    } catch (const std::exception& error) {
        QO_LOG(logging::warning) << "Caught exception in HTMLFigureScope " << error.what();
        return;
    }
    if (!select) {
        return;
    }
    requireScopeFamily(instrument_.device);
    const int64_t channels = isKX2() ? kChannelsKX2 : kChannelsJXR;
    SelectOptionList options;
    for (int64_t i = 0; i < channels; ++i) {
        const std::string value = std::to_string(i);
        // Values count from 0 as in the signal names, while the labels shown count from 1: value
        // "0" reads "1". The option equal to channelToAdd starts out selected.
        options.push_back(std::make_shared<HTMLObjectSelectOption>(value, std::to_string(i + 1), false,
                                                                   channelToAdd->get() == value));
    }
    select->setOptions(std::move(options), true);
    select->markChanged();
}

// ---- averaging and persistence ----

void HTMLFigureScope::onChangeAvgFilter(const std::string& /*path*/) {
    switch (avgFilter->get()) {
        case 0:
            // A second switch-off must not remember the forced weight as the user's.
            if (filterWeight->get() != scopeFigureLimits::kMinFilterWeight) {
                savedFilterWeight = filterWeight->get();
            }
            filterWeight->setIfChanged(scopeFigureLimits::kMinFilterWeight);
            filterWeight->setReadOnlyUI(true);
            avgFilterReset->setReadOnlyUI(true);
            break;
        case 1:
            filterWeight->setReadOnlyUI(false);
            filterWeight->setIfChanged(savedFilterWeight);
            avgFilterReset->setReadOnlyUI(false);
            break;
        // Any other value is logged, and weight, locks and remembered weight stay as they were.
        default:
            QO_LOG(logging::warning) << "Illegal averaging filter seleection.";
    }
}

void HTMLFigureScope::onChangeFilterWeight(const std::string& /*path*/) {
    // A weight below 1 would turn into a huge unsigned count and freeze the average.
    const int64_t weight =
        std::clamp(filterWeight->get(), scopeFigureLimits::kMinFilterWeight, scopeFigureLimits::kMaxFilterWeight);
    if (weight != filterWeight->get()) {
        // The corrected weight comes back through this handler, so this pass ends without sending
        // anything to the plot.
        filterWeight->set(weight);
        return;
    }
    // Averaging and persistence exclude each other: a weight other than 1 ends persistence here,
    // and switching persistence on sets the averaging filter to 0.
    if (weight != 1) {
        persistence->setIfChanged(false);
    }
    setWaveAveraging(avgFilterReset->get());
}

void HTMLFigureScope::onChangePersistence(const std::string& /*path*/) {
    if (persistence->get()) {
        avgFilter->setIfChanged(0);
        // Automatic scaling alone gives way to manual; a y axis in another scaling mode keeps it.
        if (plot->getYLimit().autoScaling == scalingAuto) {
            plot->setScalingY(scalingManual);
        }
    }
    setWaveAveraging(false);
}

// ---- display ----

void HTMLFigureScope::onChangeScopeMode(const std::string& /*path*/) {
    // Must be worked out before the next line overwrites the old mode. Repeating the present mode
    // gives false and leaves the cursors where they are.
    const bool switched = frequencyMode != (scopeMode->get() == kFrequencyDisplay);
    frequencyMode = scopeMode->get() == kFrequencyDisplay;
    // The callable reads the member, so the new mode has to be stored first.
    changeWaveSettings([this](PlotDisplaySettings& s) { s.fftMode = frequencyMode; });
    Limit& x = plot->getXLimit();
    if (frequencyMode) {
        plot->setMappingY(mappingLog);
        x.alignment = alignStart;
        x.label = "Frequency";
        x.symbol = "f";
        x.unit = "Hz";
    } else {
        plot->setMappingY(mappingLinear);
        x.alignment = alignCenter;
        x.label = "Time";
        x.symbol = "t";
        x.unit = "s";
    }
    // A scale left from the previous unit would distort the new axis, as seconds and hertz have
    // nothing in common.
    x.unitScale = 1.0;
    // Window, power and density act on the spectrum, so their controls are open in the frequency
    // display alone.
    window->setReadOnlyUI(!frequencyMode);
    power->setReadOnlyUI(!frequencyMode);
    spectralDensity->setReadOnlyUI(!frequencyMode);
    // The range is computed once the axis has its new quantity, and before full scaling is
    // requested for it.
    updateXRange(std::string());
    if (x.autoScaling != scalingFull) {
        plot->setScalingX(scalingFull);
    }
    // Times mean nothing on a frequency axis, nor frequencies on a time axis.
    if (switched && !keepCursorsOnce) {
        spreadXCursors();
    }
    // The request to keep the cursors holds for one pass and is cleared even if the mode did not
    // change.
    keepCursorsOnce = false;
    rangeDirty = true;
    // The signal suffix depends on the mode, so the selection is passed to the plot again under
    // the new names.
    onChangeSignalSelect(std::string());
    onChangeWindow(std::string());
    // Without a shot to come (a stopped scope), the value axis must still suit the display.
    updateAmplitudeAxis();
    plot->markChanged();
    plot->markXAxisChanged();
}

void HTMLFigureScope::onChangePower(const std::string& /*path*/) {
    // The y axis learns of the power display before the signals are renamed and the amplitude is
    // computed anew.
    plot->getYLimit().powerCalculation = power->get();
    onChangeSignalSelect(std::string());
    // Comes after the selection has been rebuilt, so the waves made for the "Pwr" names receive
    // the setting as well.
    changeWaveSettings([this](PlotDisplaySettings& s) { s.fftPower = power->get(); });
    updateAmplitudeAxis();
    plot->markYAxisChanged();
}

void HTMLFigureScope::onChangeSpectralDensity(const std::string& /*path*/) {
    onChangeSignalSelect(std::string());
    changeWaveSettings([this](PlotDisplaySettings& s) {
        s.fftDensity = spectralDensity->get();
        // The density is taken with the bandwidth given by the current resolution, so both go to
        // the waves together.
        s.densityBandwidth = resolution->get();
    });
    updateAmplitudeAxis();
}

void HTMLFigureScope::onChangeMappingX(const std::string& /*path*/) {
    // The plot is told only of a real change, but the x range is worked out in either case.
    if (mappingX->get() != plot->getXLimit().mapping) {
        plot->setMappingX(static_cast<int32_t>(mappingX->get()));
    }
    updateXRange(std::string());
}

void HTMLFigureScope::onChangeLengthMode(const std::string& /*path*/) {
    // Mode 0 shows the length in samples and mode 1 the length as a time; any other mode hides
    // both fields. The handler is bound on families other than KX2, where lengthMode exists.
    length->setHiddenUI(lengthMode->get() != 0);
    lengthTime->setHiddenUI(lengthMode->get() != 1);
}

void registerScopeFigureClass() {
    static std::once_flag once;
    // However often this is called, the creator is registered once; each page element then gets
    // its own figure, built with the page and instrument services of its session.
    std::call_once(once, [] {
        detail::registerElementCreator(
            "HTMLFigureScope", [](const detail::ElementArguments& a) -> std::shared_ptr<HTMLObjectBase> {
                return std::make_shared<HTMLFigureScope>(a.id, a.format, a.parentId, a.session.page,
                                                         a.session.instrument);
            });
    });
}

}  // namespace kelvor::impl
