/*
 * Fits one cubic per grid interval to a complex trace and evaluates it. The first interpolate call
 * derives a slope at each grid point, then the quadratic and cubic coefficients, and keeps them in
 * the base class's vectors. Later calls combine those stores with the grid and values passed in,
 * so an instance must keep getting the same trace.
 */
#include "impedance/InterpolatorComplexPchip.hpp"

#include <cmath>

#include "base/Exception.hpp"
#include "impedance/ComplexQuotient.hpp"

namespace kelvor {

namespace {

using Complex = std::complex<double>;

// NaN counts as non-zero, so it carries on into the derivative instead of passing for a flat
// slope.
bool nonZero(Complex z) {
    return z.real() != 0.0 || z.imag() != 0.0 || std::isnan(z.real()) || std::isnan(z.imag());
}

// The unit phasor of z (0 for 0); std::abs scales, so no intermediate overflow.
Complex phasor(Complex z) {
    if (z == Complex(0.0, 0.0)) {
        return {0.0, 0.0};
    }
    const double modulus = std::abs(z);
    return {z.real() / modulus, z.imag() / modulus};
}

bool samePhasor(Complex a, Complex b) {
    return a.real() == b.real() && a.imag() == b.imag();
}

// h1 and delta1 belong to the end interval, h2 and delta2 to its neighbour. With h1 = h2 = 1,
// delta1 = 1 and delta2 = 5, d is -1 and points against delta1, so the result is 0; with delta2 =
// -5, d is 4 and is cut to 3.
Complex endDerivative(double h1, double h2, Complex delta1, Complex delta2) {
    const Complex d = ((2.0 * h1 + h2) * delta1 - h1 * delta2) / (h1 + h2);
    if (!samePhasor(phasor(d), phasor(delta1))) {
        return {0.0, 0.0};
    }
    if (!samePhasor(phasor(delta1), phasor(delta2)) && std::abs(d) > std::abs(3.0 * delta1)) {
        return 3.0 * delta1;
    }
    return d;
}

}  // namespace

void InterpolatorComplexPchip::computeCoefficients(const std::vector<double>& grid,
                                                   const std::vector<Complex>& values) {
    const std::size_t n = grid.size();
    cubicCoefficients.assign(n - 1, Complex());
    quadraticCoefficients.assign(n - 1, Complex());
    derivatives.assign(n, Complex());
    std::vector<double> h(n - 1);
    std::vector<Complex> delta(n - 1);
    for (std::size_t k = 0; k + 1 < n; ++k) {
        h[k] = grid[k + 1] - grid[k];
        delta[k] = (values[k + 1] - values[k]) / h[k];
    }
    for (std::size_t k = 1; k + 1 < n; ++k) {
        // A zero slope on either side keeps the 0 from assign and is not divided by. Otherwise
        // this is a weighted harmonic mean: unit steps with slopes 1 and 3 give 6 / (3 + 1) = 1.5.
        if (nonZero(delta[k - 1]) && nonZero(delta[k])) {
            const double w1 = 2.0 * h[k] + h[k - 1];
            const double w2 = h[k] + 2.0 * h[k - 1];
            derivatives[k] = complexQuotient(w1 + w2, complexQuotient(w1, delta[k - 1]) +
                                                          complexQuotient(w2, delta[k]));
        }
    }
    derivatives[0] = endDerivative(h[0], h[1], delta[0], delta[1]);
    // Mirrored order: the last interval takes the role of the end interval.
    derivatives[n - 1] = endDerivative(h[n - 2], h[n - 3], delta[n - 2], delta[n - 3]);
    for (std::size_t k = 0; k + 1 < n; ++k) {
        quadraticCoefficients[k] = (3.0 * delta[k] - 2.0 * derivatives[k] - derivatives[k + 1]) / h[k];
        cubicCoefficients[k] = (derivatives[k] - 2.0 * delta[k] + derivatives[k + 1]) / (h[k] * h[k]);
    }
}

Complex InterpolatorComplexPchip::interpolate(const std::vector<double>& grid, const std::vector<Complex>& values,
                                              std::size_t k, double x) {
    // Empty stores mean nothing was computed yet; the length check runs only then.
    if (cubicCoefficients.empty()) {
        if (grid.size() < 3 || values.size() != grid.size()) {
            BOOST_THROW_EXCEPTION(QOException("Interpolation needs at least three points with one value each."));
        }
        computeCoefficients(grid, values);
    }
    // k counts from 1: three points allow 1 and 2. Later calls skip the length check above, hence
    // the comparison with both sizes here.
    if (k == 0 || k > cubicCoefficients.size() || k > grid.size() - 1 || k > values.size() - 1) {
        BOOST_THROW_EXCEPTION(QOException("Interpolation interval outside the grid."));
    }
    const std::size_t j = k - 1;
    const double s = x - grid[j];
    const Complex inner = quadraticCoefficients[j] + s * cubicCoefficients[j];
    return values[j] + s * (derivatives[j] + s * inner);
}

}  // namespace kelvor
