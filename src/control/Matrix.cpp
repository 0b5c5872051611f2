/*
 * Factors a matrix once and reuses the factors for many right-hand sides. Both triangles share
 * lu_: multipliers below the diagonal, with an implied unit diagonal, and the upper factor on and
 * above it.
 */
#include "control/Matrix.hpp"

#include <cmath>
#include <utility>

namespace kelvor::control {

// Needs a square, nonsingular matrix.
LuFactors::LuFactors(Matrix matrix) : lu_(std::move(matrix)), pivots_(lu_.rows) {
    const size_t n = lu_.rows;
    for (size_t k = 0; k < n; ++k) {
        size_t pivot = k;
        for (size_t i = k + 1; i < n; ++i) {
            if (std::abs(lu_(i, k)) > std::abs(lu_(pivot, k))) {
                pivot = i;
            }
        }
        pivots_[k] = pivot;
        if (pivot != k) {
            // Whole rows are swapped, stored multipliers included, so that solve can apply all the
            // swaps before substituting.
            for (size_t j = 0; j < n; ++j) {
                std::swap(lu_(k, j), lu_(pivot, j));
            }
        }
        const double diagonal = lu_(k, k);
        for (size_t i = k + 1; i < n; ++i) {
            const double factor = lu_(i, k) / diagonal;
            lu_(i, k) = factor;
            for (size_t j = k + 1; j < n; ++j) {
                lu_(i, j) -= factor * lu_(k, j);
            }
        }
    }
}

void LuFactors::solve(std::vector<double>& b) const {
    const size_t n = lu_.rows;
    for (size_t k = 0; k < n; ++k) {
        std::swap(b[k], b[pivots_[k]]);
    }
    for (size_t i = 1; i < n; ++i) {
        for (size_t j = 0; j < i; ++j) {
            b[i] -= lu_(i, j) * b[j];
        }
    }
    // Runs upwards because each unknown needs those after it already solved.
    for (size_t i = n; i-- > 0;) {
        for (size_t j = i + 1; j < n; ++j) {
            b[i] -= lu_(i, j) * b[j];
        }
        b[i] /= lu_(i, i);
    }
}

}  // namespace kelvor::control
