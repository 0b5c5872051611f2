/*
 * Parses unit texts into a map from names to exponents, combines such maps and renders them.
 * Products and quotients add and subtract exponents, and names that cancel are dropped, so a
 * dimensionless unit has an empty map and units can be compared by their maps. The operators can
 * clear the valid flag but never set it again. The power flag is applied only when an exponent is
 * rendered, and the operators neither compare nor change it.
 */
#include "model/DynamicUnit.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <string_view>
#include <vector>

namespace kelvor {

namespace {

// An absolute bound of about 2.2e-16, used to compare exponents and to drop them. A rounding
// residue of this size or more stays in the map.
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
constexpr double kRadToDeg = 180.0 / std::numbers::pi;

// Pieces of a text split at any of the separators; runs of separators give no empty pieces.
std::vector<std::string_view> splitPieces(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find_first_of(separators, start);
        const auto stop = end == std::string_view::npos ? text.size() : end;
        if (stop > start) {
            pieces.push_back(text.substr(start, stop - start));
        }
        start = stop + 1;
    }
    return pieces;
}

// [-+]?[0-9]*\.?[0-9]+ as a whole.
bool isNumberName(std::string_view name) {
    std::size_t i = 0;
    if (i < name.size() && (name[i] == '-' || name[i] == '+')) {
        ++i;
    }
    const auto digitsFrom = [&](std::size_t from) {
        std::size_t to = from;
        while (to < name.size() && name[to] >= '0' && name[to] <= '9') {
            ++to;
        }
        return to;
    };
    // Without a point the digits must reach the end; with one, at least one digit must follow it.
    // So "12", "-.5" and "1.5" are numbers, while "1.", "+" and "2V" are names.
    const std::size_t integerEnd = digitsFrom(i);
    if (integerEnd == name.size()) {
        return integerEnd > i;
    }
    if (name[integerEnd] != '.') {
        return false;
    }
    const std::size_t fractionEnd = digitsFrom(integerEnd + 1);
    return fractionEnd > integerEnd + 1 && fractionEnd == name.size();
}

bool near(double a, double b) {
    return std::fabs(a - b) < kEpsilon;
}

std::string shortNumber(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

struct HtmlFactor {
    std::string rootSign;
    std::string exponentText;
};

// Takes the exponent without its sign, since toHtml shows the sign by the side of the fraction.
// 0.5 gives a bare root sign, 2 a superscript and 0.25 the text "^0.25".
HtmlFactor htmlFactorParts(double magnitude) {
    const double fraction = magnitude - std::floor(magnitude);
    if (near(magnitude, 0.5) || (magnitude >= 1.0 && near(fraction, 0.5))) {
        const long b = std::lround(2.0 * magnitude);
        // x^1.5 is written as the root of x^3, like every other half power above 1.
        return {"&#8730;", b == 1 ? "" : "^" + std::to_string(b)};
    }
    if (magnitude < 1.0 || !(near(fraction, 0.0) || near(fraction, 1.0))) {
        return {"", "^" + shortNumber(magnitude)};
    }
    const long whole = std::lround(magnitude);
    switch (whole) {
        case 1:
            return {"", ""};
        case 2:
            return {"", "&#178;"};
        case 3:
            return {"", "&#179;"};
        default:
            return {"", "^" + std::to_string(whole)};
    }
}

}  // namespace

// The sign turns negative after the first part of a factor and is reset for the next factor:
// "V/Hz^0.5/s*A" gives V 1, Hz -0.5, s -1 and A 1. Repeated names add up, so "V*V" is V with
// exponent 2.
DynamicUnit::DynamicUnit(const std::string& text) {
    for (const auto factor : splitPieces(text, "* ")) {
        double sign = 1.0;
        for (const auto part : splitPieces(factor, "/")) {
            const auto pieces = splitPieces(part, "^");
            // front() needs a non-empty part, which splitPieces ensures.
            const bool leadingCaret = part.front() == '^';
            if (pieces.empty() || leadingCaret) {
                sign = -1.0;
                continue;  // "^2" alone has no name
            }
            const std::string name(pieces[0]);
            double exponent = 1.0;
            if (pieces.size() > 1) {
                const std::string exponentText(pieces[1]);
                char* end = nullptr;
                exponent = std::strtod(exponentText.c_str(), &end);
                // If strtod finds no number it leaves end at the start and returns 0, so the name
                // adds nothing and only the flag records the failure.
                if (end == exponentText.c_str()) {
                    valid_ = false;  // "V^x": an exponent nobody can read
                }
            }
            if (isNumberName(name)) {
                if (name != "1") {
                    valid_ = false;
                }
            } else {
                exponents_[name] += sign * exponent;
            }
            sign = -1.0;
        }
    }
    dropZeroExponents();
}

DynamicUnit& DynamicUnit::operator*=(const DynamicUnit& other) {
    valid_ = valid_ && other.valid_;
    addExponents(other.exponents_, 1.0);
    return *this;
}

DynamicUnit& DynamicUnit::operator/=(const DynamicUnit& other) {
    valid_ = valid_ && other.valid_;
    addExponents(other.exponents_, -1.0);
    return *this;
}

DynamicUnit& DynamicUnit::operator+=(const DynamicUnit& other) {
    // The exponents are compared exactly, without kEpsilon. On a mismatch the map stays and only
    // the flag changes.
    valid_ = valid_ && other.valid_ && exponents_ == other.exponents_;
    return *this;
}

void DynamicUnit::setLiteral(const std::string& text) {
    // Replaces the map alone: a unit that was invalid stays so, and the power flag is kept.
    exponents_ = {{text, 1.0}};
}

double DynamicUnit::getRadToDegFactor() const {
    const auto rad = exponents_.find("rad");
    // Uses the rendered exponent: rad^-1 gives about 0.01745, and rad^1 in a power unit gives 57.3
    // squared, about 3283.
    return rad == exponents_.end() ? 1.0 : std::pow(kRadToDeg, renderedExponent(rad->second));
}

std::string DynamicUnit::toString() const {
    if (!valid_) {
        return kInvalidUnitText;
    }
    std::string text;
    for (const auto& [name, exponent] : exponents_) {
        // Large enough for any finite double: "%f" writes at most a sign, 309 digits, a point and
        // 6 decimals.
        char number[400];
        std::snprintf(number, sizeof number, "%f", renderedExponent(exponent));
        text += (text.empty() ? "" : "*") + name + "^" + number;
    }
    return text;
}

std::string DynamicUnit::toHtml() const {
    if (!valid_) {
        return kInvalidUnitText;
    }
    Exponents shown = exponents_;
    if (const auto rad = shown.find("rad"); rad != shown.end()) {
        // Copied first because erasing ends the iterator's life. The value is then added to deg,
        // not assigned, so that rad*deg becomes deg with exponent 2.
        const double exponent = rad->second;
        shown.erase(rad);
        shown["deg"] += exponent;
    }
    std::string numerator;
    std::string denominator;
    int denominatorFactors = 0;
    for (const auto& [name, exponent] : shown) {
        const double e = renderedExponent(exponent);
        const HtmlFactor parts = htmlFactorParts(std::fabs(e));
        // Signal rules and models name the ohm in ASCII, as files need it; the page shows its sign.
        const std::string shownName = name == "Ohm" ? "&#8486;" : name;
        const std::string factor = parts.rootSign + shownName + parts.exponentText;
        std::string& side = e > 0 ? numerator : denominator;
        side += (side.empty() ? "" : "&#8201;") + factor;
        if (e <= 0) {
            ++denominatorFactors;
        }
    }
    if (denominator.empty()) {
        return numerator;
    }
    // Brackets keep a second denominator factor from being read as a multiplier of the whole
    // fraction. An empty numerator becomes 1, as in "1/s".
    const std::string under = denominatorFactors >= 2 ? "(" + denominator + ")" : denominator;
    return (numerator.empty() ? "1" : numerator) + "/" + under;
}

void DynamicUnit::addExponents(const Exponents& other, double sign) {
    for (const auto& [name, exponent] : other) {
        exponents_[name] += sign * exponent;
    }
    // Must wait until the loop is over: in u /= u, other is this same map, and erasing entries
    // during the loop would break the iteration.
    dropZeroExponents();
}

void DynamicUnit::dropZeroExponents() {
    std::erase_if(exponents_, [](const auto& entry) { return std::fabs(entry.second) < kEpsilon; });
}

}  // namespace kelvor
