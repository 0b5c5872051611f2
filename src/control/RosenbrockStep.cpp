/*
 * Computes one fixed Rosenbrock step of a linear system once, then reuses it as a matrix and a
 * vector. For such a system all six stages together are an affine map of the state. The
 * constructor therefore runs them on the zero vector with the input to get the constant part, and
 * on each unit vector without it to get the columns of the matrix. The staged solver exists only
 * during construction, and advancing the state afterwards costs one matrix-vector product.
 */
#include "control/RosenbrockStep.hpp"

#include <array>

namespace kelvor::control {
namespace {

// The a weights mix earlier stages into the point where the derivative is taken. The c weights mix
// the same stages into the right-hand side, divided by h. gamma enters only through the diagonal
// of the iteration matrix.
constexpr double gamma = 0.25;
constexpr double a21 = 0.1544000000000000e+01;
constexpr double a31 = 0.9466785280815826e+00, a32 = 0.2557011698983284e+00;
constexpr double a41 = 0.3314825187068521e+01, a42 = 0.2896124015972201e+01, a43 = 0.9986419139977817e+00;
constexpr double a51 = 0.1221224509226641e+01, a52 = 0.6019134481288629e+01, a53 = 0.1253708332932087e+02,
                 a54 = -0.6878860361058950e+00;
constexpr double c21 = -0.5668800000000000e+01;
constexpr double c31 = -0.2430093356833875e+01, c32 = -0.2063599157091915e+00;
constexpr double c41 = -0.1073529058151375e+00, c42 = -0.9594562251023355e+01, c43 = -0.2047028614809616e+02;
constexpr double c51 = 0.7496443313967647e+01, c52 = -0.1024680431464352e+02, c53 = -0.3399990352819905e+02,
                 c54 = 0.1170890893206160e+02;
constexpr double c61 = 0.8083246795921522e+01, c62 = -0.7981132988064893e+01, c63 = -0.3152159432874371e+02,
                 c64 = 0.1631930543123136e+02, c65 = -0.6058818238834054e+01;

// The stages as the stepper computes them; the system is autonomous, so its time derivative is zero.
class Stages {
public:
    // a and b are kept by reference and must outlive this object. h must not be zero, since it is
    // a divisor here and in every later stage. The matrix depends only on a and h, so one
    // factorization serves all stages of all steps.
    Stages(const Matrix& a, const std::vector<double>& b, double h)
        : a_(a), b_(b), h_(h), lu_(iterationMatrix(a, h)) {}

    // One step from x; withInput false drops b, giving the linear part of the map.
    std::vector<double> step(const std::vector<double>& x, bool withInput) const {
        const size_t n = x.size();
        std::array<std::vector<double>, 6> g;
        std::vector<double> point = x;
        g[0] = derivative(point, withInput);
        lu_.solve(g[0]);
        // Computes g[index] from g[0] up to g[index - 1], so the calls below must run in ascending
        // order, with as many weights in each list as there are earlier stages. For a = 0, b = 1,
        // h = 1 the matrix is 4, g[0] = 1 / 4 = 0.25 and g[1] = (1 - 5.6688 * 0.25) / 4 = -0.1043.
        const auto stage = [&](size_t index, std::initializer_list<double> pointWeights,
                               std::initializer_list<double> stageWeights) {
            for (size_t i = 0; i < n; ++i) {
                double shift = 0.0;
                size_t j = 0;
                for (const double w : pointWeights) {
                    shift += w * g[j++][i];
                }
                // Every point is rebuilt from x, so nothing carries over from the previous stage's
                // point.
                point[i] = x[i] + shift;
            }
            g[index] = derivative(point, withInput);
            for (size_t i = 0; i < n; ++i) {
                double correction = 0.0;
                size_t j = 0;
                for (const double w : stageWeights) {
                    correction += w * g[j++][i];
                }
                g[index][i] += correction / h_;
            }
            lu_.solve(g[index]);
        };
        stage(1, {a21}, {c21});
        stage(2, {a31, a32}, {c31, c32});
        stage(3, {a41, a42, a43}, {c41, c42, c43});
        stage(4, {a51, a52, a53, a54}, {c51, c52, c53, c54});
        // The sixth stage starts from the fifth point plus the fifth stage.
        std::vector<double> fifth(n);
        for (size_t i = 0; i < n; ++i) {
            // The weights are those of the fifth stage's point, and g[4] joins with weight one.
            // The stage lambda cannot be used here because this sum must survive as the base of
            // the result.
            fifth[i] = x[i] + a51 * g[0][i] + a52 * g[1][i] + a53 * g[2][i] + a54 * g[3][i] + g[4][i];
        }
        g[5] = derivative(fifth, withInput);
        for (size_t i = 0; i < n; ++i) {
            g[5][i] += (c61 * g[0][i] + c62 * g[1][i] + c63 * g[2][i] + c64 * g[3][i] + c65 * g[4][i]) / h_;
        }
        lu_.solve(g[5]);
        for (size_t i = 0; i < n; ++i) {
            // The last stage is added to the point it was evaluated at, which gives the new state.
            fifth[i] += g[5][i];
        }
        return fifth;
    }

private:
    static Matrix iterationMatrix(const Matrix& a, double h) {
        Matrix w(a.rows, a.cols);
        for (size_t i = 0; i < a.rows; ++i) {
            for (size_t j = 0; j < a.cols; ++j) {
                w(i, j) = -a(i, j);
            }
            // Adds 1 / (gamma * h) to the diagonal of -a. With h = 0.1 that is 40, so a scalar a =
            // -2 gives 2 + 40 = 42.
            w(i, i) += 1.0 / gamma / h;
        }
        return w;
    }

    std::vector<double> derivative(const std::vector<double>& x, bool withInput) const {
        std::vector<double> dx(x.size());
        for (size_t i = 0; i < x.size(); ++i) {
            double sum = withInput ? b_[i] : 0.0;
            for (size_t j = 0; j < x.size(); ++j) {
                sum += a_(i, j) * x[j];
            }
            dx[i] = sum;
        }
        return dx;
    }

    const Matrix& a_;
    const std::vector<double>& b_;
    double h_;
    LuFactors lu_;
};

}  // namespace

RosenbrockStep::RosenbrockStep(const Matrix& a, const std::vector<double>& b, double h)
    : phi_(a.rows, a.rows) {
    const size_t n = a.rows;
    const Stages stages(a, b, h);
    // From the zero state only the contribution of b is left, which is the constant part of the
    // map.
    psi_ = stages.step(std::vector<double>(n, 0.0), true);
    std::vector<double> unit(n, 0.0);
    for (size_t j = 0; j < n; ++j) {
        unit[j] = 1.0;
        const std::vector<double> column = stages.step(unit, false);
        // Cleared again so that the next column sees a single one.
        unit[j] = 0.0;
        for (size_t i = 0; i < n; ++i) {
            phi_(i, j) = column[i];
        }
    }
}

// x must have the dimension the map was built with, because its size also serves as the row stride
// into the matrix values.
void RosenbrockStep::advance(std::vector<double>& x, std::vector<double>& scratch) const {
    const size_t n = x.size();
    for (size_t i = 0; i < n; ++i) {
        double sum = psi_[i];
        const double* row = &phi_.values[i * n];
        for (size_t j = 0; j < n; ++j) {
            sum += row[j] * x[j];
        }
        // Each row needs the old x in full, so results are collected in scratch. The swap then
        // exchanges the buffers without copying, and scratch is left holding the previous state.
        scratch[i] = sum;
    }
    x.swap(scratch);
}

}  // namespace kelvor::control
