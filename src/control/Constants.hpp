#pragma once

#include <cfloat>
#include <cmath>
#include <limits>

namespace kelvor::control {

// Relative tolerance of the crossover search: square root of the machine epsilon.
constexpr double tol = 1.4901161193847656e-08;
constexpr double machineEpsilon = DBL_EPSILON;
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double pi = 3.141592653589793;
constexpr double twoPi = 6.283185307179586;

}  // namespace kelvor::control
