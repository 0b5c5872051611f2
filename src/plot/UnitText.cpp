/*
 * Builds the unit text that follows a number, with special characters as numeric entities.
 * formatPrefixedUnit first puts in the ohm sign and then picks one of three forms: a bare
 * multiplier without a unit, a separated prefix for a unit with a power, or prefix and unit
 * joined.
 */
#include "plot/UnitText.hpp"

#include "base/FormatDouble.hpp"

#include <array>
#include <regex>

namespace kelvor {

namespace {

constexpr const char* kThinSpace = "&#8201;";

struct ExponentEntry {
    const char* prefix;
    const char* exponent;
    double factor;
};

// Matching is case-sensitive, which keeps "M" and "m" apart; the two spellings of micro share one
// factor.
constexpr std::array<ExponentEntry, 11> kExponents{{
    {"G", "e9", 1e9},
    {"M", "e6", 1e6},
    {"k", "e3", 1e3},
    {"m", "e-3", 1e-3},
    {"&#956;", "e-6", 1e-6},
    {"u", "e-6", 1e-6},
    {"n", "e-9", 1e-9},
    {"p", "e-12", 1e-12},
    {"f", "e-15", 1e-15},
    {"a", "e-18", 1e-18},
    {"z", "e-21", 1e-21},
}};

}  // namespace

std::string withOhmSign(const std::string& plain, const char* sign) {
    // The word boundaries leave "kOhm" alone but match in "Ohm/s". The sign serves as a
    // replacement format, so a "$" in it would have a special meaning.
    static const std::regex kOhm("\\bOhm\\b");
    return std::regex_replace(plain, kOhm, sign);
}

std::string formatPrefixedUnit(const std::string& prefix, const std::string& plainUnit, bool compact) {
    const std::string unit = withOhmSign(plainUnit, "&#8486;");
    const std::string lead = compact ? "" : kThinSpace;
    if (unit.empty()) {
        const std::string exponent = prefixToExponent(prefix).first;
        if (exponent.empty()) {
            return "";
        }
        // The prefix "k" becomes a multiplication sign and "1e3", as there is no unit to attach it
        // to.
        return lead + "&#215;" + kThinSpace + "1" + exponent;
    }
    if (unitHoldsPower(unit)) {
        if (prefix.empty()) {
            return lead + unit;
        }
        // Joined to the unit, the prefix would read as part of what is raised to the power.
        return (compact ? "1" : "") + prefix + kThinSpace + unit;
    }
    return lead + prefix + unit;
}

std::pair<std::string, double> prefixToExponent(const std::string& prefix) {
    for (const auto& entry : kExponents) {
        if (prefix == entry.prefix) {
            return {entry.exponent, entry.factor};
        }
    }
    return {"", 1.0};
}

std::size_t decodeNumericEntities(const std::string& text) {
    static const std::regex reference("&#([0-9]*);");
    // "5&#8201;V" counts as 3; everything outside a reference counts by bytes.
    return std::regex_replace(text, reference, "?").size();
}

}  // namespace kelvor
