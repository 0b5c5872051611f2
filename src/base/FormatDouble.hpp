#pragma once

#include <string>
#include <utility>

namespace kelvor {

// The scale that brings a value into the range of an SI prefix: shown number = value * factor.
struct SIPrefix {
    std::string prefix;
    double factor = 1.0;
};

// True when the unit holds a power ("&#178;", "&#179;" or "^" anywhere): a prefix letter glued to it would
// be ambiguous.
bool unitHoldsPower(const std::string& unit);

// The SI prefix for a value. A unit that holds a power ("&#178;", "&#179;" or "^") gets the exponent
// form ("e3", "e-6") because a letter before a squared unit would be ambiguous. Zero, NaN and infinite
// values get no prefix.
SIPrefix getSIPrefix(double value, const std::string& unit);

// A value as a 14-character column text and a prefix text. With prefixes the number is scaled by
// getSIPrefix; without, numbers far from 1 switch to an exponent form. The unit "Hz" always gets
// 12 decimals so that frequencies keep their resolution.
std::pair<std::string, std::string> formatValue(double value, bool usePrefix, const std::string& unit,
                                                int precision);

// A value as the page's readouts show it, in formatValue's column text: at most six significant digits, a
// frequency too; with the SI prefix of getSIPrefix, or without one numbers far from 1 in an exponent form.
std::pair<std::string, std::string> formatReadout(double value, bool usePrefix, const std::string& unit);

// formatValue without prefix, with nine decimals: "NaN" right-aligned for a missing value.
std::string formatDouble(double value);

}  // namespace kelvor
