/*
 * Scales by the larger part of the divisor, so that no square of a part is formed that could
 * overflow or vanish.
 */
#include "impedance/ComplexQuotient.hpp"

#include <cmath>
#include <limits>

namespace kelvor {

std::complex<double> complexQuotient(std::complex<double> dividend, std::complex<double> divisor) {
    const double c = divisor.real();
    const double d = divisor.imag();
    if (std::isnan(c) || std::isnan(d) || (c == 0.0 && d == 0.0)) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return {nan, nan};
    }
    const double a = dividend.real();
    const double b = dividend.imag();
    if (std::abs(c) >= std::abs(d)) {
        const double ratio = d / c;
        const double denominator = c + d * ratio;
        return {(a + b * ratio) / denominator, (b - a * ratio) / denominator};
    }
    // (1+2i) / (3+4i) comes here: ratio 0.75, denominator 6.25, result 0.44+0.08i.
    const double ratio = c / d;
    const double denominator = c * ratio + d;
    return {(a * ratio + b) / denominator, (b * ratio - a) / denominator};
}

}  // namespace kelvor
