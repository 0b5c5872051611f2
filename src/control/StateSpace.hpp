#pragma once

#include "control/Matrix.hpp"
#include "control/TransferFn.hpp"

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

namespace kelvor::control {

// Single-input single-output model x' = A·x + B·u, y = C·x + D·u.
struct StateSpace {
    Matrix A;
    Matrix B;
    Matrix C;
    Matrix D;
};

// Controllable canonical form; sampling time, delay and labels are ignored. Raises QOException for an
// empty denominator.
StateSpace toStateSpace(const TransferFn& g);

// Unit-step response on count equally spaced times from t0 to t1, every state starting at x0, by fixed
// Rosenbrock steps, `substeps` of them between two times. Raises QOInterruptException once interrupt is
// set. Fewer than two points: a warning and an empty result.
std::vector<std::pair<double, double>> integrateStateSpace(const StateSpace& model, double t0, double t1,
                                                           uint64_t count, double x0,
                                                           const std::atomic<bool>& interrupt,
                                                           uint64_t substeps = 1);

}  // namespace kelvor::control
