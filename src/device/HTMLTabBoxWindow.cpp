/*
 * Keeps the forms of a boxcar's gate and baseline windows consistent with one another through the
 * oscillator's frequency. Mode selectors name one form as the source, and updateBoxWindow and
 * updateBaselineWindow compute the others from it; a change handler starts them when the field
 * that changed is the source. The baseline depends on the gate, because its offsets count from the
 * gate's start, so a new gate phase also recomputes the baseline. The cursor copies write the
 * source form alone and leave the rest to the update methods. Degrees are the common unit: seconds
 * times frequency times degrees per period.
 */
#include "device/HTMLTabBox.hpp"

#include "base/Logging.hpp"
#include "figure/PwaViewMath.hpp"

#include <algorithm>
#include <cmath>

namespace kelvor::detail {
namespace {

enum BoxStartMode : int64_t { gateStartAsPhase = 0, gateStartAsTime = 1 };
enum BoxWidthMode : int64_t { gateWidthAsPhase = 0, gateWidthAsTime = 1, gateWidthAsSamples = 2 };
enum BoxBaselineMode : int64_t { baselineAsPhase = 0, baselineAsTime = 1, baselineAsPhaseOffset = 2, baselineAsTimeOffset = 3 };

// Guards the divisions by frequency times degrees: 0 would give infinite times, and a NaN or a
// negative value would spread into the other fields.
bool usableBoxFrequency(double f) {
    return std::isfinite(f) && f > 0.0;
}

void logNoBoxBehavior(int64_t mode) {
    QO_LOG(logging::status) << "No behavior defined for value " << static_cast<uint64_t>(mode);
}

constexpr double kBoxDegrees = pwa::kDegreesPerPeriod;

}  // namespace

void HTMLTabBox::setSamples(double seconds) {
    if (const std::optional<int64_t> samples = pwa::samplesOfSeconds(seconds)) {
        sampleWindowWidth->setIfChanged(*samples);
    }
}

// Start and width go through two independent switches because their modes can differ, for example
// a start in degrees with a width in samples. With an unusable frequency no field is touched and
// the last values stay.
void HTMLTabBox::updateBoxWindow() {
    const double f = frequency->get();
    if (!usableBoxFrequency(f)) {
        return;
    }
    switch (boxStartModeSel->get()) {
        case gateStartAsTime: {
            // At 1 MHz a start of 1250 ns is 450 degrees; reduced to one period it is 90, and the
            // time field is set back to 250 ns. A start that needs no reduction is not written
            // back, which spares it the rounding of a trip through degrees.
            const double c = timeWindowStart->get() * f * kBoxDegrees;
            const double reduced = pwa::reducedPhase(c);
            if (reduced != c) {
                timeWindowStart->setIfChanged(reduced / (f * kBoxDegrees));
            }
            boxWindowStart->setIfChanged(reduced);
            break;
        }
        case gateStartAsPhase:
            timeWindowStart->setIfChanged(boxWindowStart->get() / (f * kBoxDegrees));
            break;
        default:
            logNoBoxBehavior(boxStartModeSel->get());
    }
    switch (boxWidthModeSel->get()) {
        case gateWidthAsTime:
            phaseWindowWidth->setIfChanged(boxWindowSize->get() * f * kBoxDegrees);
            setSamples(boxWindowSize->get());
            break;
        case gateWidthAsPhase: {
            // 36 degrees at 1 MHz are 100 ns. The seconds are passed on as computed and the sample
            // count is derived from them, so rounding to whole samples does not reach the time.
            const double s = phaseWindowWidth->get() / (f * kBoxDegrees);
            boxWindowSize->setIfChanged(s);
            setSamples(s);
            break;
        }
        case gateWidthAsSamples: {
            // 180 samples at 1.8 GSa/s are 100 ns, which is 36 degrees at 1 MHz. The count is the
            // source here and is not written.
            const double s = static_cast<double>(sampleWindowWidth->get()) / pwa::kSampleRate;
            boxWindowSize->setIfChanged(s);
            phaseWindowWidth->setIfChanged(s * f * kBoxDegrees);
            break;
        }
        default:
            logNoBoxBehavior(boxWidthModeSel->get());
    }
}

void HTMLTabBox::applyFrequency() {
    const double f = frequency->get();
    // A disabled boxcar derives its fields from the source forms. An enabled one holds the start
    // in degrees and the size in seconds whatever the modes say: with 90 degrees and 100 ns, going
    // from 1 MHz to 2 MHz moves the start time from 250 ns to 125 ns and the width from 36 to 72
    // degrees.
    if (!boxEnable->get()) {
        updateBoxWindow();
    } else if (usableBoxFrequency(f)) {
        timeWindowStart->setIfChanged(boxWindowStart->get() / (f * kBoxDegrees));
        phaseWindowWidth->setIfChanged(f * boxWindowSize->get() * kBoxDegrees);
    }
}

void HTMLTabBox::onChangeBoxStartMode(const std::string& /*path*/) {
    boxWindowStart->setHiddenUI(boxStartModeSel->get() != gateStartAsPhase);
    timeWindowStart->setHiddenUI(boxStartModeSel->get() != gateStartAsTime);
    updateBoxWindow();
}

void HTMLTabBox::onChangeBoxWidthMode(const std::string& /*path*/) {
    phaseWindowWidth->setHiddenUI(boxWidthModeSel->get() != gateWidthAsPhase);
    boxWindowSize->setHiddenUI(boxWidthModeSel->get() != gateWidthAsTime);
    sampleWindowWidth->setHiddenUI(boxWidthModeSel->get() != gateWidthAsSamples);
    updateBoxWindow();
}

void HTMLTabBox::onChangeBoxWindowStart(const std::string& /*path*/) {
    // In time mode updateBoxWindow writes this field itself, so here it is a result and must not
    // start the gate calculation again.
    if (boxStartModeSel->get() == gateStartAsPhase) {
        updateBoxWindow();
    }
    // The baseline's offsets are taken from the gate's start.
    updateBaselineWindow();
}

void HTMLTabBox::onChangeTimeWindowStart(const std::string& /*path*/) {
    if (boxStartModeSel->get() == gateStartAsTime) {
        updateBoxWindow();
    }
}

void HTMLTabBox::onChangePhaseWindowWidth(const std::string& /*path*/) {
    if (boxWidthModeSel->get() == gateWidthAsPhase) {
        updateBoxWindow();
    }
}

void HTMLTabBox::onChangeWindowSize(const std::string& /*path*/) {
    if (boxWidthModeSel->get() == gateWidthAsTime) {
        updateBoxWindow();
        return;
    }
    // The instrument may round the size it was given: the other forms show what it took. The samples need
    // no frequency; a phase of a size taken before the frequency came would later write that size as 0.
    setSamples(boxWindowSize->get());
    if (usableBoxFrequency(frequency->get())) {
        phaseWindowWidth->setIfChanged(frequency->get() * boxWindowSize->get() * kBoxDegrees);
    }
}

void HTMLTabBox::onChangeSampleWindowWidth(const std::string& /*path*/) {
    if (boxWidthModeSel->get() == gateWidthAsSamples) {
        updateBoxWindow();
    }
}

std::pair<double, double> HTMLTabBox::cursorDegrees() const {
    double lo = std::min(cursorVert0->get(), cursorVert1->get());
    double hi = std::max(cursorVert0->get(), cursorVert1->get());
    if (timeView()) {
        // The cursors are in seconds in this view. A non-finite frequency gives non-finite
        // degrees, which both callers turn down before they write a field.
        const double f = frequency->get();
        lo *= f * kBoxDegrees;
        hi *= f * kBoxDegrees;
    }
    return {lo, hi};
}

void HTMLTabBox::onChangeCopyFromBoxCursors(const std::string& /*path*/) {
    if (!copyFromBoxCursors->get()) {
        return;
    }
    const auto [lo, hi] = cursorDegrees();
    if (!std::isfinite(lo) || !std::isfinite(hi)) {
        return;
    }
    // The width is taken within one period: cursors at 30 and 400 degrees give 10, not 370.
    // std::fmod keeps the sign of the difference, which is negative when a negative frequency has
    // swapped the ends in the time view, hence the added period.
    double w = std::fmod(hi - lo, kBoxDegrees);
    if (w < 0.0) {
        w += kBoxDegrees;
    }
    const double f = frequency->get();
    switch (boxStartModeSel->get()) {
        case gateStartAsPhase:
            boxWindowStart->setIfChanged(lo);
            break;
        case gateStartAsTime:
            if (usableBoxFrequency(f)) {
                timeWindowStart->setIfChanged(lo / (f * kBoxDegrees));
            }
            break;
        default:
            logNoBoxBehavior(boxStartModeSel->get());
    }
    switch (boxWidthModeSel->get()) {
        case gateWidthAsPhase:
            phaseWindowWidth->setIfChanged(w);
            break;
        case gateWidthAsTime:
            if (usableBoxFrequency(f)) {
                boxWindowSize->setIfChanged(w / (f * kBoxDegrees));
            }
            break;
        case gateWidthAsSamples:
            if (usableBoxFrequency(f)) {
                setSamples(w / (f * kBoxDegrees));
            }
            break;
        default:
            logNoBoxBehavior(boxWidthModeSel->get());
    }
}

void HTMLTabBox::updateBaselineWindow() {
    const double f = frequency->get();
    if (!usableBoxFrequency(f)) {
        return;
    }
    const double perDegree = 1.0 / (f * kBoxDegrees);
    switch (baselineStartModeSel->get()) {
        case baselineAsPhase:
            baselineTimeWindowStart->setIfChanged(baselineWindowStart->get() * perDegree);
            baselinePhaseWindowOffset->setIfChanged(baselineWindowStart->get() - boxWindowStart->get());
            break;
        case baselineAsTime: {
            const double c = baselineTimeWindowStart->get() * f * kBoxDegrees;
            const double reduced = pwa::reducedPhase(c);
            if (reduced != c) {
                baselineTimeWindowStart->setIfChanged(reduced * perDegree);
            }
            baselineWindowStart->setIfChanged(reduced);
            // The offset is signed: a baseline at 30 degrees with the gate at 90 gives -60.
            baselinePhaseWindowOffset->setIfChanged(reduced - boxWindowStart->get());
            break;
        }
        case baselineAsPhaseOffset:
            // The next line reads this start back to get the time, so it must be set first.
            baselineWindowStart->setIfChanged(baselinePhaseWindowOffset->get() + boxWindowStart->get());
            baselineTimeWindowStart->setIfChanged(baselineWindowStart->get() * perDegree);
            break;
        case baselineAsTimeOffset:
            // The time offset is the source and stays; the start is not reduced to one period.
            baselineWindowStart->setIfChanged((baselineTimeWindowOffset->get() + timeWindowStart->get()) * f *
                                              kBoxDegrees);
            baselineTimeWindowStart->setIfChanged(baselineWindowStart->get() * perDegree);
            baselinePhaseWindowOffset->setIfChanged(baselineWindowStart->get() - boxWindowStart->get());
            return;
        default:
            logNoBoxBehavior(baselineStartModeSel->get());
            return;
    }
    // The phase, time and phase-offset modes end here, with the time offset taken from the start
    // time they have just set. The time-offset mode returns earlier, since this line would
    // overwrite its source with a recomputed value.
    baselineTimeWindowOffset->setIfChanged(baselineTimeWindowStart->get() - timeWindowStart->get());
}

void HTMLTabBox::onChangeBaselineStartMode(const std::string& /*path*/) {
    const int64_t mode = baselineStartModeSel->get();
    baselineWindowStart->setHiddenUI(mode != baselineAsPhase);
    baselineTimeWindowStart->setHiddenUI(mode != baselineAsTime);
    baselinePhaseWindowOffset->setHiddenUI(mode != baselineAsPhaseOffset);
    baselineTimeWindowOffset->setHiddenUI(mode != baselineAsTimeOffset);
    updateBaselineWindow();
}

void HTMLTabBox::onChangeBaselineWindowStart(const std::string& /*path*/) {
    if (baselineStartModeSel->get() == baselineAsPhase) {
        updateBaselineWindow();
    }
}

void HTMLTabBox::onChangeBaselineTimeWindowStart(const std::string& /*path*/) {
    if (baselineStartModeSel->get() == baselineAsTime) {
        updateBaselineWindow();
    }
}

void HTMLTabBox::onChangeBaselinePhaseWindowOffset(const std::string& /*path*/) {
    if (baselineStartModeSel->get() == baselineAsPhaseOffset) {
        updateBaselineWindow();
    }
}

void HTMLTabBox::onChangeBaselineTimeWindowOffset(const std::string& /*path*/) {
    if (baselineStartModeSel->get() == baselineAsTimeOffset) {
        updateBaselineWindow();
    }
}

void HTMLTabBox::onChangeBaselineCopyFromCursor(const std::string& /*path*/) {
    if (!baselineCopyFromCursor->get()) {
        return;
    }
    // The lower cursor counts, whichever of the two it is; the upper one plays no part in a start.
    const double c = cursorDegrees().first;
    if (!std::isfinite(c)) {
        return;
    }
    const double f = frequency->get();
    switch (baselineStartModeSel->get()) {
        case baselineAsPhase:
            baselineWindowStart->setIfChanged(c);
            break;
        case baselineAsTime:
            if (usableBoxFrequency(f)) {
                baselineTimeWindowStart->setIfChanged(c / (f * kBoxDegrees));
            }
            break;
        case baselineAsPhaseOffset:
            baselinePhaseWindowOffset->setIfChanged(c - boxWindowStart->get());
            break;
        case baselineAsTimeOffset:
            if (usableBoxFrequency(f)) {
                // The offset is formed in degrees first: a cursor at 126 with the gate at 90
                // leaves 36 degrees, or 100 ns at 1 MHz.
                baselineTimeWindowOffset->setIfChanged((c - boxWindowStart->get()) / (f * kBoxDegrees));
            }
            break;
        default:
            logNoBoxBehavior(baselineStartModeSel->get());
    }
}

}  // namespace kelvor::detail
