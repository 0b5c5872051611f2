#pragma once

#include <complex>
#include <string>
#include <vector>

namespace kelvor::control {

// Polynomials hold their coefficients in descending powers: element 0 multiplies the highest power.
using Poly = std::vector<double>;
using ComplexPoly = std::vector<std::complex<double>>;

struct TransferFnProps {
    TransferFnProps() = default;
    TransferFnProps(const TransferFnProps&) = default;
    TransferFnProps& operator=(const TransferFnProps&) = default;
    TransferFnProps(double sampling, double pureDelay, std::string input, std::string output,
                    std::string blockName);

    // 0 for continuous time.
    double samplingTime = 0.0;
    // Seconds in continuous time, samples in discrete time (integer part used).
    double delay = 0.0;
    std::string inputName;
    std::string outputName;
    std::string name;
};

// A rational function of s (continuous) or z (discrete) with a pure delay in front. Every constructor but
// the default one keeps numerator and denominator equally long without a common leading zero.
class TransferFn {
public:
    TransferFn() = default;
    TransferFn(const TransferFn& other);
    TransferFn& operator=(const TransferFn&) = default;
    TransferFn(const Poly& num, const Poly& den, const TransferFnProps& properties);
    // G with its delay replaced by a rational factor of the given order (continuous) or a shift (discrete).
    TransferFn(const TransferFn& g, unsigned order);

    // Polymorphic only through this mark; held and passed by value.
    virtual bool isPade() const { return false; }

    Poly numerator;
    Poly denominator;
    TransferFnProps props;
};

// The rational factor that stands in for a continuous delay.
class TransferFnPade : public TransferFn {
public:
    TransferFnPade(const Poly& num, const Poly& den, const double& samplingTime);
    bool isPade() const override { return true; }
};

void normalizePolys(Poly& numerator, Poly& denominator);

// Both operands must be non-empty for a product; an empty operand gives an empty result.
Poly conv(const Poly& a, const Poly& b);
ComplexPoly conv(const ComplexPoly& a, const ComplexPoly& b);

void eqPolySize(Poly& a, Poly& b);
void eqPolySize(ComplexPoly& a, ComplexPoly& b);

Poly weightedPolySum(double a, Poly p, double b, Poly q);
ComplexPoly weightedPolySum(double a, ComplexPoly p, double b, ComplexPoly q);

// The largest coefficient magnitude (0 for an empty list; NaN coefficients are passed over).
double largestMagnitude(const Poly& v);
// True when every coefficient is at most machine epsilon times scale in magnitude: what is left of a sum
// whose terms reach scale is rounding. Against a scale of 0 only exact zeros vanish.
bool vanishesAgainst(const Poly& v, double scale);

}  // namespace kelvor::control
