#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace kelvor {

// The coefficient stores of a piecewise cubic over a complex trace on a real grid.
class InterpolatorComplexBase {
public:
    virtual ~InterpolatorComplexBase() = default;

    // The value of interval k (from grid point k - 1 to k) at x; x may lie outside it (extrapolation).
    // The first call computes the coefficients from its grid and values; later calls reuse them.
    virtual std::complex<double> interpolate(const std::vector<double>& grid,
                                             const std::vector<std::complex<double>>& values, std::size_t k,
                                             double x) = 0;

protected:
    InterpolatorComplexBase() = default;
    InterpolatorComplexBase(const InterpolatorComplexBase&) = default;
    InterpolatorComplexBase& operator=(const InterpolatorComplexBase&) = default;

    std::vector<std::complex<double>> cubicCoefficients;
    std::vector<std::complex<double>> quadraticCoefficients;
    std::vector<std::complex<double>> derivatives;
};

// Shape-preserving piecewise cubic Hermite interpolation (Fritsch-Carlson, as Moler's pchip) carried out
// in complex arithmetic. One instance serves one trace on one grid.
class InterpolatorComplexPchip : public InterpolatorComplexBase {
public:
    // Raises a QOException when the grid has fewer than three points or the values another length, or k
    // names no interval: the end derivatives need two intervals.
    std::complex<double> interpolate(const std::vector<double>& grid,
                                     const std::vector<std::complex<double>>& values, std::size_t k,
                                     double x) override;

private:
    void computeCoefficients(const std::vector<double>& grid, const std::vector<std::complex<double>>& values);
};

}  // namespace kelvor
