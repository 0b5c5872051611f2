// The scope figure's trigger and acquisition settings: which of the hysteresis, hold-off and length
// fields apply, the KX2 trigger level in counts and as a fraction of full scale, the trigger unit, and the
// trigger and segment numbers of every shot.
#include "base/Logging.hpp"
#include "client/QOAPIException.hpp"
#include "figure/HTMLFigureScope.hpp"
#include "figure/ScopeFigureLimits.hpp"
#include "model/Device.hpp"
#include "model/DynamicUnit.hpp"
#include "model/HTMLObjectSelectOption.hpp"
#include "model/LocalParameters.hpp"
#include "model/SessionContext.hpp"
#include "model/UnitCalculator.hpp"
#include "node/Data.hpp"
#include "node/NodeTree.hpp"
#include "node/ScopeWave.hpp"
#include "ui/HTMLObjectSelect.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvor::impl {

// Mode 0 shows the absolute field and mode 1 the percent field; another value hides both. The band
// is worked out again because the mode also picks its formula.
void HTMLFigureScope::onChangeHysteresisMode(const std::string& /*path*/) {
    hysteresisAbsolute->setHiddenUI(hysteresisMode->get() != 0);
    hysteresisPercent->setHiddenUI(hysteresisMode->get() != 1);
    updateHysteresisBand();
}

// Keeps the percent field in step with the fraction: 0.05 becomes 5. If this write calls
// onChangeHysteresisPercent, its tolerance check finds the same value and stops there.
void HTMLFigureScope::onChangeHysteresisRelative(const std::string& /*path*/) {
    hysteresisPercent->setIfChanged(hysteresisRelative->get() * 100.0);
    updateHysteresisBand();
}

// In mode 1 the band is the fraction times the full scale of the trigger source, so 0.05 of a full
// scale of 2 gives 0.1; otherwise the absolute value is taken as it stands. It must be run again
// after a change of mode, fraction or source.
void HTMLFigureScope::updateHysteresisBand() {
    if (!hysteresisMode) {
        return;
    }
    // The instrument takes a relative hysteresis of its trigger source's range.
    const double band = hysteresisMode->get() == 1 ? hysteresisRelative->get() * fullScaleOfInput(trigChannel->get())
                                                   : hysteresisAbsolute->get();
    // A product that is not finite is published as 0, so readers of the band never get NaN or
    // infinity.
    hysteresisBand->setIfChanged(std::isfinite(band) ? band : 0.0);
}

void HTMLFigureScope::onChangeHysteresisPercent(const std::string& /*path*/) {
    const double percent = hysteresisPercent->get();
    // The instrument's own value coming back in percent: nothing to write.
    if (std::fabs(percent - hysteresisRelative->get() * 100.0) <= 1e-9 * std::max(1.0, std::fabs(percent))) {
        return;
    }
    // NaN fails the comparison above and ends up here. The field then gets back the percent that
    // belongs to the current fraction.
    if (!std::isfinite(percent)) {
        QO_LOG(logging::warning) << "Refused hysteresis " << percent << " %.";
        onChangeHysteresisRelative(std::string());
        return;
    }
    const double clamped = std::clamp(percent, 0.0, scopeFigureLimits::kMaxHysteresisPercent);
    // An out-of-range entry is corrected in the field first. This pass leaves the fraction alone;
    // writing it is left to the change that the corrected percent raises.
    if (clamped != percent) {
        hysteresisPercent->set(clamped);
        return;
    }
    hysteresisRelative->setIfChanged(percent / 100.0);
}

// Mode 0 shows holdoff and mode 1 shows holdoffCount; another value hides both.
void HTMLFigureScope::onChangeHoldoffMode(const std::string& /*path*/) {
    holdoff->setHiddenUI(holdoffMode->get() != 0);
    holdoffCount->setHiddenUI(holdoffMode->get() != 1);
}

// The count can be edited only while segments are enabled and the digitizer is there; losing
// either makes it read-only.
void HTMLFigureScope::onChangeSegmentsEnable(const std::string& /*path*/) {
    segmentsCount->setReadOnlyUI(!(segmentsEnable->get() && hasDigitizer()));
}

// The 16-bit count range is lopsided, so each sign has its own divisor: -32768 gives exactly -1
// and 32767 exactly 1. The volts are derived from the fraction and so must come after it.
void HTMLFigureScope::onChangeTrigLevel(const std::string& /*path*/) {
    const double level = trigLevelKX2->get();
    relativeTrigLevel->setIfChanged(level / (level < 0 ? 32768.0 : 32767.0));
    updateTrigLevelVolts();
}

// Volts and hysteresis band both scale with the range of the source, so a new source changes them
// even when level and fraction stay put.
void HTMLFigureScope::onChangeTrigChannel(const std::string& changed) {
    onChangeRun(changed);
    updateTrigLevelVolts();
    updateHysteresisBand();
}

// A fraction of 0.5 on a source range of 2 V shows as 1 V. When the source is refused, the last
// value stays in the field.
void HTMLFigureScope::updateTrigLevelVolts() {
    if (!trigLevelVolts) {
        return;
    }
    try {
        trigLevelVolts->setIfChanged(relativeTrigLevel->get() * kx2SourceRange(trigChannel->get()));
    } catch (const QOAPIException&) {
        // A source the KX2 does not have: the level in volts waits for a legal one.
    }
}

void HTMLFigureScope::onChangeTrigLevelVolts(const std::string& /*path*/) {
    const double volts = trigLevelVolts->get();
    // Starting from NaN matters: if the source lookup throws, the comparison below is false for
    // NaN, and the entry goes on to the refusal instead of being taken as an echo.
    double range = std::numeric_limits<double>::quiet_NaN();
    try {
        range = kx2SourceRange(trigChannel->get());
    } catch (const QOAPIException& error) {
        QO_LOG(logging::warning) << "Refused trigger level " << volts << " V: " << error.what();
    }
    // The level the instrument has coming back in volts: nothing to write.
    if (std::fabs(volts - relativeTrigLevel->get() * range) <= 1e-9 * std::max(1.0, std::fabs(volts))) {
        return;
    }
    if (!std::isfinite(volts) || !std::isfinite(range) || range <= 0.0) {
        QO_LOG(logging::warning) << "Refused trigger level " << volts << " V.";
        updateTrigLevelVolts();
        return;
    }
    // An entry beyond the range is limited, not refused: 3 V on a 2 V range asks for 1.5 and is
    // cut to kMaxRelativeLevel.
    relativeTrigLevel->setIfChanged(std::clamp(volts / range, -scopeFigureLimits::kMaxRelativeLevel,
                                               scopeFigureLimits::kMaxRelativeLevel));
}

// Turns the fraction into counts. A value that is not finite is replaced from the current counts,
// and one beyond the limit is corrected first and handled on the change that follows.
void HTMLFigureScope::onChangeRelativeTrigLevel(const std::string& /*path*/) {
    const double relative = relativeTrigLevel->get();
    if (!std::isfinite(relative)) {
        QO_LOG(logging::warning) << "Refused trigger level " << relative << ".";
        onChangeTrigLevel(std::string());
        return;
    }
    const double level = std::clamp(relative, -scopeFigureLimits::kMaxRelativeLevel,
                                    scopeFigureLimits::kMaxRelativeLevel);
    if (level != relative) {
        relativeTrigLevel->set(level);
        return;
    }
    // Uses the same divisors as onChangeTrigLevel, so a count survives the round trip: 0.5 gives
    // 16383.5, rounded to 16384, which comes back as about 0.500015 and again rounds to 16384.
    trigLevelKX2->setIfChanged(std::round(level * (level < 0 ? 32768.0 : 32767.0)));
}

void HTMLFigureScope::onChangeUnit(const std::string& /*path*/) {
    const std::shared_ptr<UnitCalculator>& units = instrument_.device.getUnitCalculator();
    if (!units) {
        return;
    }
    updateAmplitudeUnit();
    const std::string unit = units->getExplicitUnit("SCOPETRIGGER", 0).toHtml();
    const std::string text = unit.empty() ? std::string() : "(" + unit + ")";
    // The option labels contain this text, so they are rebuilt only when it changes, and after
    // trigUnit holds the new value.
    if (text != trigUnit->get()) {
        trigUnit->set(text);
        updateHysteresisOptions();
    }
}

void HTMLFigureScope::updateHysteresisOptions() {
    if (!hysteresisSelect) {
        return;
    }
    SelectOptionList options;
    // The option values are the modes 0 and 1 that onChangeHysteresisMode tests; changing one side
    // means changing the other.
    options.push_back(std::make_shared<HTMLObjectSelectOption>("0", "Hysteresis&#160;" + trigUnit->get(), false, false));
    options.push_back(std::make_shared<HTMLObjectSelectOption>("1", "Hysteresis&#160;(%)", false, false));
    hysteresisSelect->setOptions(std::move(options), true);
    hysteresisSelect->markChanged();
}

// Looks the changed path up in the node tree and copies the last shot's numbers. A missing tree,
// an empty entry or a node of another type leaves the earlier numbers in place.
void HTMLFigureScope::readFrameInfo(const std::string& changed) {
    DAQNodeTree* tree = getNodeTree();
    if (tree == nullptr) {
        return;
    }
    const auto entry = tree->find(changed);
    if (entry == tree->end() || !entry->second) {
        return;
    }
    const auto* node = dynamic_cast<const qoData<qoScopeWave>*>(entry->second.get());
    if (node == nullptr) {
        return;
    }
    const qoScopeWave& shot = node->getLastValue();
    // The marker of a shot whose missing frames were filled in.
    invalidFrame->setIfChanged(shot.flags == 1);
    segmentNumber->setIfChanged(static_cast<int64_t>(shot.segmentnumber));
    triggerNumber->setIfChanged(static_cast<int64_t>(shot.sequencenumber));
}

void HTMLFigureScope::onScopeWave(const std::string& changed) {
    // Has to come first: the steps below read the flag and numbers it stores.
    readFrameInfo(changed);
    triggered->setIfChanged(invalidFrame->get() ? 2 : 1);
    // Segment numbers start at 0, so segment 0 counts as one segment.
    segmentCount->setIfChanged(segmentNumber->get() + 1);
    // Counts from the number noted at the start: 100 then and 107 now gives 7. Without a noted
    // start the count is left alone.
    if (triggerNumberAtStart) {
        triggerCount->setIfChanged(triggerNumber->get() - *triggerNumberAtStart);
    }
    if (!deviceSingle && single->get()) {
        // A KX2 scope has no single mode of its own: the figure stops it after the shot.
        single->set(false);
    }
    if (rangeDirty) {
        updateRange();
    }
}

}  // namespace kelvor::impl
