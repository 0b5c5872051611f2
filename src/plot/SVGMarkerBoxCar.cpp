/*
 * Turns a boxcar's settings into the window that SVGMarkerVerticalBar draws. init fills device,
 * tab and index into path templates and binds the nodes; render then works out windowStart,
 * windowEnd and edgeWidth in the unit of the current view, degrees or seconds, and leaves the
 * drawing to renderBar. The gate and the baseline differ in their templates, label and label
 * offset, and the baseline adds an enable node through its own init and shown.
 */
#include "plot/SVGMarkerBoxCar.hpp"

#include "model/LocalParameters.hpp"
#include "model/ReplaceParams.hpp"

namespace kelvor {
namespace {

// One sample of the boxcar's 1.8 GSa/s.
constexpr double kSamplePeriod = 1.0 / 1.8e9;
// One full period in the phase view. render adds it to a wrapped start and uses it to turn a
// sample's share of a period into degrees.
constexpr double kDegrees = 360.0;
// The views of "pwatransformation" that show phase (0) and time (1); the others are spectra.
constexpr uint64_t kLastWindowView = 1;

}  // namespace

SVGMarkerBoxCar::SVGMarkerBoxCar(std::string elementId, std::string parentElementId,
                                 const PageServices& pageServices, EventHandlerBase* panHandler, const Limit* x,
                                 const Limit* y, std::string barLabel, int32_t barLabelOffset, std::string showSwitch,
                                 std::string tabId, std::string serial, Paths windowPaths)
    : SVGMarkerVerticalBar(std::move(elementId), "svg", std::move(parentElementId), pageServices, panHandler, x,
                           y, std::move(barLabel), barLabelOffset),
      showPath(std::move(showSwitch)),
      tab(std::move(tabId)),
      deviceSerial(std::move(serial)),
      paths(std::move(windowPaths)) {}

// The placeholders are filled at the moment of the call, so a change of index after init does not
// move nodes that are bound already.
std::string SVGMarkerBoxCar::path(const std::string& text) const {
    ReplaceParamMap placeholders("device", deviceSerial);
    setReplaceParam(placeholders, "tab", tab);
    setReplaceParam(placeholders, "index", std::to_string(index));
    return replaceParams(placeholders, text);
}

void SVGMarkerBoxCar::init() {
    // showPath is bound as the caller gave it, without path(), so a placeholder in it would stay
    // unfilled.
    createLocalParameter(show, showPath, true, &SVGMarkerBoxCar::handleChange);
    createLocalParameter(pwaTransformation, path("/local/$tab$/pwatransformation"), int64_t{0},
                         &SVGMarkerBoxCar::handleChange);
    createLocalParameter(frequency, path("/local/$tab$/frequency"), 0.0, &SVGMarkerBoxCar::handleChange);
    createLocalParameter(windowStartPhase, path(paths.windowStart), 0.0, &SVGMarkerBoxCar::handleChange);
    createLocalParameter(windowStartTime, path(paths.timeWindowStart), 0.0, &SVGMarkerBoxCar::handleChange);
    createLocalParameter(phaseWindowWidth, path("/local/boxcars/$index$/phasewindowwidth"), 0.0,
                         &SVGMarkerBoxCar::handleChange);
    createLocalParameter(windowSize, path("/$device$/boxcars/$index$/windowsize"), 0.0,
                         &SVGMarkerBoxCar::handleChange);
    // Read at the next redraw only.
    createLocalParameter(inputShift, path("/$device$/inputpwas/$index$/shift"), 0.0);
}

bool SVGMarkerBoxCar::shown() const {
    // The cast turns a negative view into a huge number, so -1 fails the test just as 2 does and
    // one comparison checks both ends of the range 0 to 1.
    return show->get() && static_cast<uint64_t>(pwaTransformation->get()) <= kLastWindowView;
}

void SVGMarkerBoxCar::render(ResponseChunk& chunk, ResponseChunkList& chunks) {
    // shown is virtual: the baseline's enable node takes effect here without a render of its own.
    visible = shown();
    const double f = frequency->get();
    // Both values are phases, so the phase start decides about the wrap in the time view too. With
    // a shift of 90 a start of 30 wraps and is drawn at 390 in the phase view; a start of exactly
    // 90 stays.
    const bool wraps = inputShift->get() > windowStartPhase->get();
    // The spectrum views take the second branch as well; visible is already false for them, so
    // what it computes is not drawn.
    if (pwaTransformation->get() == 0) {
        windowStart = windowStartPhase->get() + (wraps ? kDegrees : 0.0);
        windowEnd = windowStart + phaseWindowWidth->get();
        // One sample as a part of the period, in degrees: at 1 MHz this is 1e6 * 360 / 1.8e9 =
        // 0.2. At frequency 0 the light zones have no width.
        edgeWidth = f * kDegrees * kSamplePeriod;
    } else {
        // Without a frequency the period is unknown: the start is not finite and the bar writer leaves
        // the window out.
        windowStart = windowStartTime->get() + (wraps ? 1.0 / f : 0.0);
        // Follows the start, so a start that is not finite gives such an end too. Without a wrap
        // the frequency plays no part and the window is placed even at frequency 0.
        windowEnd = windowStart + windowSize->get();
        edgeWidth = kSamplePeriod;
    }
    renderBar(chunk, chunks);
}

SVGMarkerBoxCarGating::SVGMarkerBoxCarGating(std::string elementId, std::string parentElementId,
                                             const PageServices& pageServices, EventHandlerBase* panHandler,
                                             const Limit* x, const Limit* y, std::string showSwitch,
                                             std::string tabId, std::string serial)
    : SVGMarkerBoxCar(std::move(elementId), std::move(parentElementId), pageServices, panHandler, x, y,
                      "Boxcar Gate", 0, std::move(showSwitch), std::move(tabId), std::move(serial),
                      {"/$device$/boxcars/$index$/windowstart", "/local/boxcars/$index$/timewindowstart"}) {}

// The offset of 20 moves the label down by 20 pixels against the gate's 0, so the two texts stay
// apart when both windows start at the same place.
SVGMarkerBoxCarBaseline::SVGMarkerBoxCarBaseline(std::string elementId, std::string parentElementId,
                                                 const PageServices& pageServices, EventHandlerBase* panHandler,
                                                 const Limit* x, const Limit* y, std::string showSwitch,
                                                 std::string tabId, std::string serial)
    : SVGMarkerBoxCar(std::move(elementId), std::move(parentElementId), pageServices, panHandler, x, y,
                      "Boxcar Baseline", 20, std::move(showSwitch), std::move(tabId), std::move(serial),
                      {"/$device$/boxcars/$index$/baseline/windowstart", "/local/$tab$/baseline/timewindowstart"}) {}

void SVGMarkerBoxCarBaseline::init() {
    // Comes first because the base binds show and pwaTransformation, which shown reads through the
    // base class; until then they are null pointers.
    SVGMarkerBoxCar::init();
    createLocalParameter(baselineEnable, path("/$device$/boxcars/$index$/baseline/enable"), false,
                         &SVGMarkerBoxCarBaseline::handleChange);
}

bool SVGMarkerBoxCarBaseline::shown() const {
    return SVGMarkerBoxCar::shown() && baselineEnable->get();
}

}  // namespace kelvor
