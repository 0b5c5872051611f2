#pragma once

#include "base/PathSignalPair.hpp"

namespace kelvor {

class Limit;
class SignalProps;
class UnitCalculator;

// Whether a wave's axis takes the rule's range too, or keeps its own (a range that automatic scaling fits).
enum class SignalAxisRange { keep, fromRule };

// The axis a wave shows its signal on, from the signal's rule and the session's units: label and symbol
// (where the rule gives a label), the unit text (the rule's, or the unit calculator's expansion of it; an
// unexpanded template leaves the axis's unit), and the factor from raw node values to that unit, which is
// the rule's scaling (RAD2DEG for a phase in "deg") times what the unit calculator makes of radians.
// With SignalAxisRange::fromRule the range is the rule's, in that unit, and an automatic window shows all
// of it. Every figure's waves take their unit here, so that value texts, axes and exports agree.
void takeSignalAxis(Limit& axis, SignalProps& props, UnitCalculator* units, const PathSignalPair& signal,
                    SignalAxisRange range);

}  // namespace kelvor
