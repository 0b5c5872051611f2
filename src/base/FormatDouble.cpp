/*
 * Turns doubles into right-aligned column text and, on request, a separate SI prefix. formatValue
 * and formatReadout both take the scale from getSIPrefix, multiply the value by its factor and
 * print the product through fixedForm; without a prefix they choose between fixedForm and
 * exponentForm by magnitude. Number and prefix are returned apart, so a caller must show both or
 * the value is off by the scale.
 */
#include "base/FormatDouble.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

namespace kelvor {

namespace {

constexpr int kPlainPrecision = 9;
constexpr int kFrequencyPrecision = 12;
constexpr int kReadoutDigits = 6;
constexpr std::size_t kColumnWidth = 14;
constexpr std::size_t kMaxLength = 27;

// Letter and exponent name the same scale and factor is its inverse: 12345 in the k step is shown
// as 12.345.
struct PrefixStep {
    int lowestPower;  // the step holds every truncated decimal logarithm from here up to the next step
    const char* letter;
    const char* exponent;
    double factor;
};

// Highest step first. There is no step for 1e18: P covers everything from 1e16 to below 1e22.
constexpr std::array<PrefixStep, 16> kPrefixSteps{{
    {25, "Y", "e24", 1e-24},
    {22, "Z", "e21", 1e-21},
    {16, "P", "e15", 1e-15},
    {13, "T", "e12", 1e-12},
    {10, "G", "e9", 1e-9},
    {7, "M", "e6", 1e-6},
    {4, "k", "e3", 1e-3},
    {0, "", "", 1.0},
    {-3, "m", "e-3", 1e3},
    {-6, "&#956;", "e-6", 1e6},
    {-9, "n", "e-9", 1e9},
    {-12, "p", "e-12", 1e12},
    {-15, "f", "e-15", 1e15},
    {-18, "a", "e-18", 1e18},
    {-21, "z", "e-21", 1e21},
    {-1000, "y", "e-24", 1e24},
}};

std::string fixedForm(double value, int precision) {
    // The largest double has 309 digits before the point; with sign, point and 12 decimals that
    // makes 323 characters.
    char text[400];
    std::snprintf(text, sizeof text, "% 14.*f", precision, value);
    return text;
}

// printf writes "e+11" / "e-09"; the column form is "e11" / "e-9", padded back to 14 characters.
std::string exponentForm(double value, int mantissaDigits) {
    char text[64];
    std::snprintf(text, sizeof text, "% .*e", mantissaDigits, value);
    std::string number(text);
    const auto e = number.find('e');
    std::string exponent = number.substr(e + 1);
    const bool negative = exponent[0] == '-';
    exponent.erase(0, 1);
    // With 7 mantissa digits 1.5e-9 goes from " 1.5000000e-09" to "1.5000000e-9" behind two
    // spaces. The exponent must not be zero, or no digit would be left; callers come here only
    // below 1e-8 or from 1e11 up.
    exponent.erase(0, exponent.find_first_not_of('0'));
    number = number.substr(0, e) + "e" + (negative ? "-" : "") + exponent;
    if (number.size() < kColumnWidth) {
        number.insert(0, kColumnWidth - number.size(), ' ');
    }
    return number;
}

std::string plainNumber(double value, int precision) {
    const double m = std::fabs(value);
    // Infinity belongs here because exponentForm needs an 'e' in the printed text to split at.
    if (m == 0.0 || (m >= 1e-8 && m < 1e11) || std::isinf(m)) {
        return fixedForm(value, precision);
    }
    // Longer exponents cost mantissa digits so that the text stays at 14 characters: 8 digits go
    // with "e11" or "e-9", 7 with "e100" or "e-10", 6 with "e-100".
    if (m >= 1e100 || (m >= 1e-99 && m < 1e-9)) {
        return exponentForm(value, 7);
    }
    if (m >= 1e11 || m >= 1e-9) {
        return exponentForm(value, 8);
    }
    return exponentForm(value, 6);
}

}  // namespace

bool unitHoldsPower(const std::string& unit) {
    return unit.find("&#178;") != std::string::npos || unit.find("&#179;") != std::string::npos ||
           unit.find('^') != std::string::npos;
}

SIPrefix getSIPrefix(double value, const std::string& unit) {
    const double magnitude = std::fabs(value);
    if (magnitude == 0.0 || !std::isfinite(magnitude)) {
        return {};
    }
    const bool exponentStyle = unitHoldsPower(unit);
    // Truncation goes towards zero: 1500 has power 3 and stays plain, 12345 has 4 and becomes
    // 12.345 k, 0.5 has 0 and stays plain, 0.05 has -1 and becomes 50 m.
    const int power = static_cast<int>(std::trunc(std::log10(magnitude)));
    for (const auto& step : kPrefixSteps) {
        if (power >= step.lowestPower) {
            return {exponentStyle ? step.exponent : step.letter, step.factor};
        }
    }
    return {};
}

std::pair<std::string, std::string> formatValue(double value, bool usePrefix, const std::string& unit,
                                                int precision) {
    if (std::isnan(value)) {
        return {std::string(kColumnWidth - 3, ' ') + "NaN", ""};
    }
    const int digits = unit == "Hz" ? kFrequencyPrecision : precision;
    std::string number;
    std::string prefix;
    if (usePrefix) {
        SIPrefix si = getSIPrefix(value, unit);
        number = fixedForm(value * si.factor, digits);
        prefix = std::move(si.prefix);
    } else {
        number = plainNumber(value, digits);
    }
    if (number.size() > kMaxLength) {
        number.resize(kMaxLength);
    }
    return {std::move(number), std::move(prefix)};
}

std::pair<std::string, std::string> formatReadout(double value, bool usePrefix, const std::string& unit) {
    // NaN and infinity must leave before the logarithm below, whose result is cast to int; zero
    // leaves for the same reason.
    if (!std::isfinite(value)) {
        return formatValue(value, false, unit, 0);
    }
    SIPrefix si = usePrefix ? getSIPrefix(value, unit) : SIPrefix{};
    const double shown = value * si.factor;
    const double m = std::fabs(shown);
    if (m == 0.0) {
        return {fixedForm(0.0, 0), std::move(si.prefix)};
    }
    if (!usePrefix && (m < 1e-8 || m >= 1e11)) {
        return {exponentForm(shown, kReadoutDigits - 1), ""};
    }
    // Floor, not truncation, counts the places of numbers below 1: 0.05 gives -2, hence 7 decimals
    // and "0.0500000", while 1234.5 gives 3 and "1234.50". The clamp leaves 1234567 without
    // decimals.
    const int decimals = kReadoutDigits - 1 - static_cast<int>(std::floor(std::log10(m)));
    return {fixedForm(shown, std::clamp(decimals, 0, kPlainPrecision)), std::move(si.prefix)};
}

std::string formatDouble(double value) {
    return formatValue(value, false, "", kPlainPrecision).first;
}

}  // namespace kelvor
