/*
 * Fills a wave's axis from its signal's rule, then lets the unit calculator, when there is one,
 * replace the unit text and multiply the scale. The range comes last because it needs the final
 * scale.
 */
#include "model/SignalAxis.hpp"

#include "model/Limit.hpp"
#include "model/SignalProps.hpp"
#include "model/UnitCalculator.hpp"

namespace kelvor {

void takeSignalAxis(Limit& axis, SignalProps& props, UnitCalculator* units, const PathSignalPair& signal,
                    SignalAxisRange range) {
    const Limit& rule = props.getLimit(signal);
    if (!rule.label.empty()) {
        axis.label = rule.label;
        axis.symbol = rule.symbol;
    }
    // Only the session's unit calculator expands a rule's unit template; without it the axis keeps its unit.
    if (rule.unit.find("${") == std::string::npos) {
        axis.unit = rule.unit;
    }
    double scale = rule.unitScale;
    if (units != nullptr) {
        const DynamicUnit unit = units->getSignalUnit(signal);
        if (std::string text = htmlToPlainText(unit.toHtml()); !text.empty()) {
            axis.unit = std::move(text);
        }
        // With a rule scale of 1 and a factor of 180/pi, a pMax of PI becomes 180 below.
        scale *= unit.getRadToDegFactor();
    }
    axis.unitScale = scale;
    if (range == SignalAxisRange::fromRule) {
        axis.pMin = rule.pMin * scale;
        axis.pMax = rule.pMax * scale;
        // A manual window keeps its pStart and pEnd.
        if (axis.autoScaling != scalingManual) {
            axis.pStart = axis.pMin;
            axis.pEnd = axis.pMax;
        }
    }
}

}  // namespace kelvor
