// Checks the library's fixed-step Rosenbrock simulation against Boost.Odeint's rosenbrock4 stepper on the
// augmented system the stepper was first used with: the model states plus a unit lag on the output.
#include "control/StateSpace.hpp"

#include <gtest/gtest.h>
#include <boost/numeric/odeint.hpp>

#include <algorithm>
#include <cmath>

namespace kelvor::control {
namespace {

namespace odeint = boost::numeric::odeint;
namespace ublas = boost::numeric::ublas;

using State = ublas::vector<double>;
using Jacobian = ublas::matrix<double>;

// dz/dt = M·z + N with z = [x; q], M = [[A, 0], [C, -1]], N = [B; D].
struct AugmentedModel {
    // The input is a unit step, so B and D enter as the constant N. A model with A = -1, B = 1, C
    // = 1, D = 0 gives M = [[-1, 0], [1, -1]] and N = [1; 0].
    explicit AugmentedModel(const StateSpace& model)
        : m(model.A.rows + 1, model.A.rows + 1), n(model.A.rows + 1) {
        const size_t order = model.A.rows;
        // The loop below never writes the last column above the diagonal, so the zeros there come
        // from this call.
        m.clear();
        n.clear();
        for (size_t i = 0; i < order; ++i) {
            for (size_t j = 0; j < order; ++j) {
                m(i, j) = model.A(i, j);
            }
            m(order, i) = model.C(0, i);
            n(i) = model.B(i, 0);
        }
        m(order, order) = -1.0;
        n(order) = model.D(0, 0);
    }
    Jacobian m;
    State n;
};

std::vector<std::pair<double, double>> odeintStep(const StateSpace& model, double t0, double t1,
                                                  size_t count) {
    const AugmentedModel augmented(model);
    const auto system = [&](const State& z, State& dz, double) {
        dz = ublas::prod(augmented.m, z) + augmented.n;
    };
    // The stepper wants the explicit time derivative beside the Jacobian. M and N do not depend on
    // time, so it is zero.
    const auto jacobian = [&](const State&, Jacobian& j, double, State& dfdt) {
        j = augmented.m;
        dfdt = ublas::zero_vector<double>(dfdt.size());
    };
    const size_t order = model.A.rows;
    State z = ublas::zero_vector<double>(order + 1);
    // count points span count - 1 intervals: 3 points up to 2.0 give h = 1. A count of 1 would
    // divide by zero.
    const double h = (t1 - t0) / static_cast<double>(count - 1);
    std::vector<std::pair<double, double>> response;
    odeint::integrate_n_steps(odeint::rosenbrock4<double>(), std::make_pair(system, jacobian), z, t0, h,
                              count - 1, [&](const State& observed, double t) {
                                  // The observer runs once before the first step and once after
                                  // each, so count - 1 steps give count points. The output is
                                  // rebuilt as C·x + D from the first order states; the lagged
                                  // output in the last state is not read.
                                  double y = model.D(0, 0);
                                  for (size_t i = 0; i < order; ++i) {
                                      y += model.C(0, i) * observed(i);
                                  }
                                  response.emplace_back(t, y);
                              });
    return response;
}

TEST(RosenbrockReferenceTest, AgreesWithOdeintsStepper) {
    struct Case {
        const char* name;
        Poly num, den;
        double t1;
        size_t count;
    };
    // The stiff pair has poles at -1 and -1000. Its 49 steps are about 0.0204 long, so h times the
    // fast pole is about -20, far outside the stability range of an explicit stepper of like
    // order.
    const Case cases[] = {
        {"three points on a low pass", {1}, {1, 1}, 2.0, 3},
        {"third order, 250 steps", {2, 1}, {1, 3, 3.5, 1.5}, 10.0, 250},
        {"lightly damped pair, biproper", {1, 0.2, 4}, {1, 0.4, 9}, 6.0, 400},
        {"stiff pair", {1}, {1, 1001, 1000}, 1.0, 50},
    };
    const std::atomic<bool> interrupt{false};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StateSpace model = toStateSpace(TransferFn(c.num, c.den, TransferFnProps()));
        const auto ours = integrateStateSpace(model, 0.0, c.t1, c.count, 0.0, interrupt);
        const auto reference = odeintStep(model, 0.0, c.t1, c.count);
        ASSERT_EQ(ours.size(), reference.size());
        // Errors are measured against the largest output, so samples near zero are not held to a
        // relative error of their own.
        double scale = 0.0;
        for (const auto& point : reference) {
            scale = std::max(scale, std::abs(point.second));
        }
        for (size_t k = 0; k < ours.size(); ++k) {
            SCOPED_TRACE(k);
            // The tolerance is zero at t = 0, so the first time must match exactly.
            EXPECT_NEAR(ours[k].first, reference[k].first, 1e-12 * std::abs(reference[k].first));
            EXPECT_NEAR(ours[k].second, reference[k].second, 1e-12 * scale);
        }
    }
}

}  // namespace
}  // namespace kelvor::control
