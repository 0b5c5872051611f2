#pragma once

#include "control/Matrix.hpp"

#include <vector>

namespace kelvor::control {

// One fixed step h of the fourth-order Rosenbrock method (Shampine's coefficients) on the linear system
// x' = A·x + b, as an affine map x ↦ Φ·x + ψ. The stepper's sixth stage, its error estimate, is part
// of the step.
class RosenbrockStep {
public:
    RosenbrockStep(const Matrix& a, const std::vector<double>& b, double h);

    // x becomes Φ·x + ψ; scratch must hold as many elements as x.
    void advance(std::vector<double>& x, std::vector<double>& scratch) const;

private:
    Matrix phi_;
    std::vector<double> psi_;
};

}  // namespace kelvor::control
