/*
 * Joins the HTML texts of two units into one fraction without cancelling, with the time factor
 * above or below the bar as the gain asks.
 */
#include "model/UnitRatio.hpp"

namespace kelvor {

namespace {

constexpr const char* kThinSpace = "&#8201;";

bool isQuotient(const std::string& html) {
    return html.find('/') != std::string::npos;
}

std::string bracketed(const std::string& html) {
    return isQuotient(html) ? "(" + html + ")" : html;
}

// A product of factors on one side of the fraction bar; an empty factor is the number 1.
std::string product(const std::string& unit, const char* second) {
    if (unit.empty()) {
        return second;
    }
    return bracketed(unit) + kThinSpace + second;
}

}  // namespace

std::string gainUnitHtml(const DynamicUnit& out, const DynamicUnit& in, GainTime time) {
    if (!out.isValid() || !in.isValid()) {
        return kInvalidUnitText;
    }
    const std::string over = out.toHtml();
    const std::string under = in.toHtml();
    std::string numerator = time == GainTime::timesSecond ? product(over, "s") : bracketed(over);
    std::string denominator = time == GainTime::perSecond ? product(under, "s") : bracketed(under);
    // An input without a unit still has "s" below the bar for perSecond, so volts out give "V/s".
    if (denominator.empty()) {
        return numerator;
    }
    if (numerator.empty()) {
        numerator = "1";
    }
    // Volts in and out with perSecond give "V/(V&#8201;s)"; unbracketed, the seconds could be read
    // as a factor of the whole fraction.
    const bool severalBelow = denominator.find(kThinSpace) != std::string::npos;
    return numerator + "/" + (severalBelow ? "(" + denominator + ")" : denominator);
}

}  // namespace kelvor
