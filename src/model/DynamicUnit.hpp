#pragma once

#include <map>
#include <string>

namespace kelvor {

// The text of an invalid unit in every rendering.
inline constexpr const char* kInvalidUnitText = "#Invalid!";

// A physical unit as a product of named base units with real exponents (V/Hz^0.5 is V^1 * Hz^-0.5).
// Parsed from unit texts, combined as the signals of an instrument combine, and rendered as HTML for the
// page or as a plain text that parses back. An invalid unit (a number in the text, a sum of different
// units) renders as "#Invalid!" and stays invalid through every combination.
class DynamicUnit {
public:
    using Exponents = std::map<std::string, double>;

    // The dimensionless unit.
    DynamicUnit() = default;
    // Factors separated by "*" or blanks; within a factor, parts after the first "/" are in the
    // denominator; "name^exponent" raises a part. The number 1 is ignored (1/s), any other number
    // or an exponent that is not a number makes the unit invalid.
    explicit DynamicUnit(const std::string& text);

    DynamicUnit& operator*=(const DynamicUnit& other);
    DynamicUnit& operator/=(const DynamicUnit& other);
    // The unit of a sum: unchanged, and valid only when both sides are the same valid unit.
    DynamicUnit& operator+=(const DynamicUnit& other);
    void multiply(const std::string& text) { *this *= DynamicUnit(text); }
    void divide(const std::string& text) { *this /= DynamicUnit(text); }

    // The whole text as one unit name with exponent 1, not parsed ("counts", "a.u.").
    void setLiteral(const std::string& text);

    // A power unit stands for the square of its exponents in every rendering; the exponents stay.
    void setPower(bool power) { power_ = power; }
    bool isPower() const { return power_; }
    bool isValid() const { return valid_; }
    void invalidate() { valid_ = false; }
    const Exponents& exponents() const { return exponents_; }

    // The factor that turns a value in this unit with radians into one with degrees.
    double getRadToDegFactor() const;
    // "Hz^-0.500000*V^1.000000": parses back to the same unit (power units give their squared text).
    std::string toString() const;
    // "V/&#8730;Hz": superscripts, root signs and fractions; radians are shown as degrees, Ohm as its sign.
    std::string toHtml() const;

    friend bool operator==(const DynamicUnit&, const DynamicUnit&) = default;

private:
    void addExponents(const Exponents& other, double sign);
    void dropZeroExponents();
    double renderedExponent(double exponent) const { return power_ ? 2.0 * exponent : exponent; }

    Exponents exponents_;
    bool valid_ = true;
    bool power_ = false;
};

}  // namespace kelvor
