#include "control/RootPolish.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <limits>
#include <optional>

namespace kelvor::control::detail {
namespace {

template <typename T>
void valueAndSlope(const double* p, int degree, T x, T& value, T& slope) {
    value = p[0];
    slope = 0.0;
    for (int i = 1; i <= degree; ++i) {
        slope = slope * x + value;
        value = value * x + p[i];
    }
}

// Newton steps on the undeflated polynomial: a root found late carries the rounding of every deflation
// before it, enough to push a root of the unit circle beyond the crossover tolerance. A step is kept only
// when it lowers |p| and stays well inside the distance to the nearest other root, so roots never swap.
template <typename T, typename NearestOtherSquared>
T polished(const double* p, int degree, T root, NearestOtherSquared nearestOtherSquared) {
    constexpr int maxSteps = 8;
    constexpr double roundingStep = 4.0 * DBL_EPSILON;
    T value{};
    T slope{};
    valueAndSlope(p, degree, root, value, slope);
    for (int step = 0; step < maxSteps && std::norm(value) != 0.0 && std::norm(slope) != 0.0; ++step) {
        const T correction = value / slope;
        // A step at the rounding level of the root changes nothing worth another evaluation.
        if (std::norm(correction) <= roundingStep * roundingStep * std::norm(root) ||
            !(std::norm(correction) < 0.25 * nearestOtherSquared())) {
            break;
        }
        const T next = root - correction;
        T nextValue{};
        T nextSlope{};
        valueAndSlope(p, degree, next, nextValue, nextSlope);
        if (!(std::norm(nextValue) < std::norm(value))) {
            break;
        }
        root = next;
        value = nextValue;
        slope = nextSlope;
    }
    return root;
}

}  // namespace

void polishRoots(const double* p, int degree, int count, double* re, double* im) {
    for (int i = 0; i < count; ++i) {
        const std::complex<double> root(re[i], im[i]);
        // Found only when a step is worth trying.
        std::optional<double> nearest;
        const auto nearestOtherSquared = [&] {
            if (!nearest) {
                nearest = std::numeric_limits<double>::max();
                for (int j = 0; j < count; ++j) {
                    if (j != i) {
                        nearest = std::min(*nearest, std::norm(root - std::complex<double>(re[j], im[j])));
                    }
                }
            }
            return *nearest;
        };
        if (im[i] == 0.0) {
            re[i] = polished(p, degree, re[i], nearestOtherSquared);
        } else {
            const std::complex<double> better = polished(p, degree, root, nearestOtherSquared);
            re[i] = better.real();
            im[i] = better.imag();
        }
    }
}

}  // namespace kelvor::control::detail
