/*
 * Turns a number and its unit into display text. Both public functions share one path and differ
 * only in the digits they give a frequency; values that are not finite, missing units and decibels
 * are settled before a prefix is looked up.
 */
#include "base/QuantityText.hpp"

#include "base/FormatDouble.hpp"
#include "base/XmlDecode.hpp"

#include <cmath>
#include <cstdio>

namespace kelvor {

namespace {

constexpr int kQuantityDigits = 6;
constexpr int kFrequencyDigits = 12;
constexpr const char* kThinSpaceCharacter = "\xE2\x80\x89";

std::string significantDigits(double value, int digits) {
    char text[64];
    // With 12 digits the longest result has 19 characters, as in -1.23456789012e-308, so the
    // buffer suffices.
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    return text;
}

std::string formatWithDigits(double value, const std::string& unit, int frequencyDigits) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    // A level in decibels is a logarithm: a prefix would scale it, not its quantity.
    if (unit.empty() || unit.starts_with("dB")) {
        const std::string number = significantDigits(value, kQuantityDigits);
        return unit.empty() ? number : number + kThinSpaceCharacter + unit;
    }
    const SIPrefix si = getSIPrefix(value, unit);
    const std::string number = significantDigits(value * si.factor, unit == "Hz" ? frequencyDigits : kQuantityDigits);
    const std::string shownUnit = decodeXmlText(unit);
    // A prefix in front of a power would be raised with it: k before m² reads as square
    // kilometres, a million m² instead of a thousand.
    if (unitHoldsPower(unit)) {
        return number + si.prefix + kThinSpaceCharacter + shownUnit;
    }
    return number + kThinSpaceCharacter + decodeXmlText(si.prefix) + shownUnit;
}

}  // namespace

std::string formatQuantity(double value, const std::string& unit) {
    return formatWithDigits(value, unit, kFrequencyDigits);
}

std::string formatReadout(double value, const std::string& unit) {
    return formatWithDigits(value, unit, kQuantityDigits);
}

}  // namespace kelvor
