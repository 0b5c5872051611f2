#pragma once

#include <complex>
#include <optional>
#include <vector>

namespace kelvor::control {

// Highest degree the root finder accepts.
constexpr int maxRootDegree = 100;

// Roots of a real polynomial (descending powers): roots at the origin first, then in the order found.
// A search that stops early (logged) gives the roots found so far.
std::vector<std::complex<double>> roots(const std::vector<double>& coefficients);

// Every root, or nothing when the search was refused or stopped short.
std::optional<std::vector<std::complex<double>>> allRoots(const std::vector<double>& coefficients);

// Three-stage variable-shift search for real coefficients p[0 .. degree]. On return degree holds the
// number of roots written: the input degree on success, 0 for a zero leading coefficient, -1 above
// maxRootDegree, fewer when the shifts do not converge.
void rootsThreeStage(const double* p, int& degree, double* realParts, double* imagParts);

}  // namespace kelvor::control
