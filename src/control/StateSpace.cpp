/*
 * Turns a transfer function into matrices and computes the step response of such a model. The
 * conversion scales by the leading denominator coefficient and splits off the direct gain. The
 * integration builds its step map once, applies it repeatedly to the state and records the output
 * at each requested time. The interrupt flag is polled before the setup and ahead of every
 * substep.
 */
#include "control/StateSpace.hpp"

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "control/QOInterruptException.hpp"
#include "control/RosenbrockStep.hpp"

#include <algorithm>

namespace kelvor::control {
namespace {

// Relaxed order is enough because only the flag itself is read and no other data is taken over
// through it.
void throwIfInterrupted(const std::atomic<bool>& interrupt) {
    if (interrupt.load(std::memory_order_relaxed)) {
        BOOST_THROW_EXCEPTION(QOInterruptException());
    }
}

// The input is a unit step, so D enters with a factor of one.
double output(const StateSpace& model, const std::vector<double>& x) {
    double y = model.D(0, 0);
    for (size_t i = 0; i < x.size(); ++i) {
        y += model.C(0, i) * x[i];
    }
    return y;
}

}  // namespace

StateSpace toStateSpace(const TransferFn& g) {
    Poly numerator = g.numerator;
    Poly denominator = g.denominator;
    normalizePolys(numerator, denominator);
    if (denominator.empty()) {
        BOOST_THROW_EXCEPTION(QOException("A transfer function without denominator cannot be realised."));
    }
    const size_t n = denominator.size() - 1;
    const double a0 = denominator[0];
    StateSpace model{Matrix(n, n), Matrix(n, 1), Matrix(1, n), Matrix(1, 1)};
    // The direct gain is what remains at infinite frequency. For (2s + 3) / (s + 4) it is 2, A
    // becomes -4 and C becomes 3 - 2 * 4 = -5, since 2 - 5 / (s + 4) is the same function.
    const double v0 = numerator[0] / a0;
    model.D(0, 0) = v0;
    if (n == 0) {
        return model;
    }
    for (size_t i = 0; i < n; ++i) {
        const double w = denominator[i + 1] / a0;
        model.A(0, i) = -w;
        model.C(0, i) = numerator[i + 1] / a0 - v0 * w;
    }
    for (size_t i = 1; i < n; ++i) {
        // The ones below the diagonal make each state the integral of the one before it.
        model.A(i, i - 1) = 1.0;
    }
    model.B(0, 0) = 1.0;
    return model;
}

std::vector<std::pair<double, double>> integrateStateSpace(const StateSpace& model, double t0, double t1,
                                                           uint64_t count, double x0,
                                                           const std::atomic<bool>& interrupt,
                                                           uint64_t substeps) {
    if (count < 2) {
        QO_LOG(logging::warning) << "At least two time points needed to integrate state space..";
        return {};
    }
    throwIfInterrupted(interrupt);
    const double h = (t1 - t0) / static_cast<double>(count - 1);
    const size_t n = model.A.rows;
    std::vector<double> x(n, x0);
    std::vector<double> scratch(n);
    // Zero substeps count as one, which keeps the division below defined.
    substeps = std::max<uint64_t>(substeps, 1);
    const RosenbrockStep step(model.A, model.B.values, h / static_cast<double>(substeps));
    std::vector<std::pair<double, double>> response;
    response.reserve(count);
    response.emplace_back(t0, output(model, x));
    for (uint64_t k = 1; k < count; ++k) {
        for (uint64_t s = 0; s < substeps; ++s) {
            throwIfInterrupted(interrupt);
            step.advance(x, scratch);
        }
        // The time is computed from k instead of being summed up, so rounding does not accumulate
        // over a long response.
        response.emplace_back(t0 + static_cast<double>(k) * h, output(model, x));
    }
    return response;
}

}  // namespace kelvor::control
