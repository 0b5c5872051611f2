/*
 * Decides which conditions are swept and fills other entries by arithmetic on existing ones. A
 * condition is swept in a step that concerns it when its rule there is empty; for the rest the
 * calculate methods call derive, and differ only in the TraceSlot they pass. Entries change in
 * place, so those named by a rule must hold their final traces before the call. Unmeasured points
 * are NaN, which survives the arithmetic and makes isValidTrace reject the trace.
 */
#include "impedance/ImpedanceCalibration.hpp"

#include <cmath>
#include <limits>

#include "base/Exception.hpp"
#include "impedance/ComplexQuotient.hpp"

namespace kelvor {

namespace {

constexpr const char* kIllegalRule = "Illegal calculation rule for impedance trace.";

bool isLoadStep(uint64_t step, uint64_t loadStep) {
    // Steps 0 and 1 concern every condition, a later step only those that have it as their load
    // step: with load step 3, step 2 is passed over.
    return step <= 1 || step == loadStep;
}

// Rule index r: 0 short, 1 open, 2 load.
const CalibRule& ruleOf(uint64_t step, const CalibRule& shortRule, const CalibRule& openRule,
                        const CalibRule& loadRule) {
    // Step 3 is a further load step and shares the load rule with step 2.
    const uint64_t r = step < 3 ? step : 2;
    return r == 0 ? shortRule : r == 1 ? openRule : loadRule;
}

// What one derivation copies and scales.
struct TraceSlot {
    StandardPair CalibTraceEntry::*pair;
    ComplexTrace CalibTraceEntry::*trace;
    bool fourTerminal;
    uint32_t copiedBit;
    uint32_t derivedBit;
};

void derive(std::vector<CalibTraceEntry>& entries, uint64_t row, const CalibRule& rule, const TraceSlot& slot) {
    if (rule.empty()) {
        return;
    }
    for (const uint64_t index : rule) {
        if (index >= entries.size() || row >= entries.size()) {
            BOOST_THROW_EXCEPTION(QOException(kIllegalRule));
        }
    }
    if (rule.size() == 3) {
        // The scaling loop runs over the length of the first trace, so the other two may be longer
        // but not shorter.
        const std::size_t points = (entries[rule[0]].*slot.trace).size();
        if ((entries[rule[1]].*slot.trace).size() < points || (entries[rule[2]].*slot.trace).size() < points) {
            BOOST_THROW_EXCEPTION(QOException(kIllegalRule));
        }
    }
    CalibTraceEntry& target = entries[row];
    const CalibTraceEntry& source = entries[rule[0]];
    target.*slot.pair = source.*slot.pair;
    // An entry has one frequency list for all its traces. The four-terminal derivations set it;
    // the two-terminal ones leave it alone.
    if (slot.fourTerminal) {
        target.frequency = source.frequency;
    }
    target.*slot.trace = source.*slot.trace;
    // The common-mode trace goes with the four-terminal short and is copied unscaled, even when
    // the short itself is multiplied below.
    if (slot.trace == &CalibTraceEntry::shortTrace) {
        target.commonModeTrace = source.commonModeTrace;
    }
    if (rule.size() == 1) {
        target.flags |= slot.copiedBit;
        return;
    }
    if (rule.size() != 3) {
        BOOST_THROW_EXCEPTION(QOException(kIllegalRule));
    }
    target.flags |= slot.derivedBit;
    ComplexTrace& trace = target.*slot.trace;
    // Both are read after the target trace was overwritten, so the second and third index must
    // name rows other than row.
    const ComplexTrace& numerator = entries[rule[1]].*slot.trace;
    const ComplexTrace& denominator = entries[rule[2]].*slot.trace;
    for (std::size_t i = 0; i < trace.size(); ++i) {
        // A zero or NaN denominator turns the point into NaN, which keeps the whole trace out of
        // the file. Real points 10, 6 and 3 give 10 * 6 / 3 = 20.
        trace[i] *= complexQuotient(numerator[i], denominator[i]);
    }
}

}  // namespace

std::string impedanceCalibrationModeToString(uint32_t mode) {
    switch (mode) {
        case IMPEDANCE_CALIB_NONE: return "NONE";
        case IMPEDANCE_CALIB_SO: return "SO";
        case IMPEDANCE_CALIB_L: return "L";
        case IMPEDANCE_CALIB_SL: return "SL";
        case IMPEDANCE_CALIB_OL: return "OL";
        case IMPEDANCE_CALIB_SOL: return "SOL";
        case IMPEDANCE_CALIB_LLL: return "LLL";
        case IMPEDANCE_CALIB_INTERNAL: return "INTERNAL";
        default: BOOST_THROW_EXCEPTION(QOException("Invalid ImpedanceCalibMode_enum value"));
    }
}

std::string impedanceStep2String(uint32_t mode, uint64_t index) {
    // In LLL mode the short and open slots hold loads as well, so names 0 to 2 depend on the mode.
    const bool threeLoads = mode == IMPEDANCE_CALIB_LLL;
    switch (index) {
        case 0: return threeLoads ? "LOAD0" : "SHORT";
        case 1: return threeLoads ? "LOAD1" : "OPEN";
        case 2: return threeLoads ? "LOAD2" : "LOAD";
        case 3: return "LOAD1";
        case 4: return "LOAD2";
        case 8: return "COMMONMODE";
        case 9: return "SHORT2PT";
        case 10: return "LOAD2PT";
        default: BOOST_THROW_EXCEPTION(QOException("Unhandled zIndex when making POINTS XY identifier."));
    }
}

// The product uses the parameters because currentSignalRange is declared, and therefore
// initialised, before the gain members. A range of 0.01 with gains 100 and 1 gives 1.
CalibCondition::CalibCondition(float voltage, float current, int64_t currentAmplifierGain,
                               int64_t voltageAmplifierGain)
    : voltageRange(voltage),
      currentRange(current),
      currentSignalRange(static_cast<float>(currentAmplifierGain * voltageAmplifierGain) * current),
      currentGain(currentAmplifierGain),
      voltageGain(voltageAmplifierGain) {}

CalibCondition::CalibCondition(float voltage, float current)
    : voltageRange(voltage), currentRange(current), currentSignalRange(current) {}

bool CalibCondition::needsFourTerminal(uint64_t step) const {
    return isLoadStep(step, loadStep4T) && ruleOf(step, shortRule4T, openRule4T, loadRule4T).empty();
}

bool CalibCondition::needsTwoTerminal(uint64_t step) const {
    return isLoadStep(step, loadStep2T) && ruleOf(step, shortRule2T, openRule2T, loadRule2T).empty();
}

CalibTraceEntry::CalibTraceEntry(std::string tag, std::size_t points) : nameTag(std::move(tag)) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    frequency.assign(points, nan);
    for (ComplexTrace* trace :
         {&shortTrace, &openTrace, &loadTrace, &commonModeTrace, &short2PtTrace, &load2PtTrace}) {
        // The NaN real part marks a point as not measured, so the trace stays invalid until each
        // point is filled.
        trace->assign(points, {nan, 0.0});
    }
}

bool isValidTrace(const ComplexTrace& trace) {
    // One bad point rejects the whole trace; an empty trace has none and passes.
    for (const auto& point : trace) {
        if (!std::isfinite(point.real()) || !std::isfinite(point.imag())) {
            return false;
        }
    }
    return true;
}

void CalibTraces::calculateShort4T(uint64_t row, const CalibRule& rule) {
    derive(entries, row, rule,
           {&CalibTraceEntry::shortRL, &CalibTraceEntry::shortTrace, true, calib_flags::kShortCopied,
            calib_flags::kShortDerived});
}

void CalibTraces::calculateOpen4T(uint64_t row, const CalibRule& rule) {
    derive(entries, row, rule,
           {&CalibTraceEntry::openRC, &CalibTraceEntry::openTrace, true, calib_flags::kOpenCopied,
            calib_flags::kOpenDerived});
}

void CalibTraces::calculateLoad4T(uint64_t row, const CalibRule& rule) {
    derive(entries, row, rule,
           {&CalibTraceEntry::loadRC, &CalibTraceEntry::loadTrace, true, calib_flags::kLoadCopied,
            calib_flags::kLoadDerived});
}

// The copied bit is shared with calculateLoad2T, so by itself it does not tell which of the two
// traces was copied.
void CalibTraces::calculateShort2T(uint64_t row, const CalibRule& rule) {
    derive(entries, row, rule,
           {&CalibTraceEntry::short2TRL, &CalibTraceEntry::short2PtTrace, false,
            calib_flags::kTwoTerminalCopied, calib_flags::kShort2PtDerived});
}

void CalibTraces::calculateLoad2T(uint64_t row, const CalibRule& rule) {
    derive(entries, row, rule,
           {&CalibTraceEntry::load2TRC, &CalibTraceEntry::load2PtTrace, false,
            calib_flags::kTwoTerminalCopied, calib_flags::kLoad2PtDerived});
}

}  // namespace kelvor
