/*
 * Finds the real and complex roots of a polynomial with real coefficients, highest power first, by
 * the Jenkins-Traub three-stage method. The search works on its own copy: it removes roots at
 * zero, then repeatedly scales, bounds the root moduli, prepares a helper polynomial K and runs
 * shifted steps until a real root or a quadratic factor splits off. The quotient becomes the next
 * polynomial, and degrees two and one are solved directly. The roots are then polished against the
 * caller's coefficients. A stalled search yields fewer roots, which allRoots turns into nullopt.
 */
#include "control/Roots.hpp"

#include "base/Logging.hpp"
#include "control/RootPolish.hpp"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <complex>

namespace kelvor::control {
namespace {

constexpr double eta = DBL_EPSILON;
constexpr double infinity = DBL_MAX;
constexpr double smallest = DBL_MIN;
constexpr double lo = DBL_MIN / DBL_EPSILON;
// Relative errors of multiplication and addition.
constexpr double mre = eta;
constexpr double are = eta;
constexpr double shiftRotation = 1.6406094968746698;  // 94 degrees
constexpr int shiftCount = 20;

using Coefficients = std::array<double, maxRootDegree + 1>;

// Which scalars divide the formulas of the next K polynomial; almostFactor: the quadratic nearly
// divides K.
enum class ScalarType { dividedByC, dividedByD, almostFactor };

// The third-stage attempts of one converging fixed-shift step, and the restart after they failed.
enum class Attempt { quadratic, real, restore, none };

struct Zero {
    double re = 0.0;
    double im = 0.0;
};

// x^2 + b1/a x + c/a = 0 without cancellation: smaller root first, complex pair with +j first.
void solveQuadratic(double a, double b1, double c, Zero& small, Zero& large) {
    small = {};
    large = {};
    if (a == 0.0) {
        if (b1 != 0.0) {
            small.re = -c / b1;
        }
        return;
    }
    if (c == 0.0) {
        large.re = -b1 / a;
        return;
    }
    const double b = b1 / 2.0;
    double e = 0.0;
    double d = 0.0;
    // Forms b^2 - a c, with b already halved, by factoring out the larger of |b| and |c|, so that
    // the square does not overflow early. For x^2 - 3x + 2, b = -1.5, e = 0.125 and d = 0.5.
    if (std::abs(b) < std::abs(c)) {
        e = c < 0.0 ? -a : a;
        e = b * (b / std::abs(c)) - e;
        d = std::sqrt(std::abs(e)) * std::sqrt(std::abs(c));
    } else {
        e = 1.0 - (a / b) * (c / b);
        d = std::sqrt(std::abs(e)) * std::abs(b);
    }
    if (e < 0.0) {
        small.re = -b / a;
        large.re = small.re;
        small.im = std::abs(d / a);
        large.im = -small.im;
        return;
    }
    // d gets the sign opposite to b, so -b and d add without cancellation; the smaller root
    // follows from the product c/a. The same example gives large = 2 and small = 1.
    if (b >= 0.0) {
        d = -d;
    }
    large.re = (-b + d) / a;
    if (large.re != 0.0) {
        small.re = (c / large.re) / a;
    }
}

// Divides p[0 .. count-1] by x^2 + u x + v; quotient into q, remainder scalars a and b.
void divideByQuadratic(int count, double u, double v, const double* p, double* q, double& a, double& b) {
    // The remainder is b(x + u) + a, built from the last two values of the recurrence. Dividing 1,
    // -6, 11, -6 by x^2 - 3x + 2 gives q = 1, -3, 0, 0: quotient x - 3 and a = b = 0.
    b = p[0];
    q[0] = b;
    a = p[1] - u * b;
    q[1] = a;
    for (int i = 2; i < count; ++i) {
        const double c = p[i] - u * a - v * b;
        q[i] = c;
        b = a;
        a = c;
    }
}

// Serves a single run, which consumes p_ and n_. A successful third-stage iteration must leave the
// quotient at the front of qp_ and its roots in first_ and, for a pair, second_, because run
// stores and deflates from there.
class ThreeStageSearch {
public:
    ThreeStageSearch(const double* coefficients, int degree, double* realParts, double* imagParts)
        : degree_(degree), n_(degree), re_(realParts), im_(imagParts) {
        std::copy(coefficients, coefficients + degree + 1, p_.begin());
    }

    // The number of roots found.
    int run();

private:
    void storeRoot(const Zero& zero) {
        re_[degree_ - n_] = zero.re;
        im_[degree_ - n_] = zero.im;
    }
    void scaleCoefficients();
    double lowerModulusBound() const;
    void noShiftSteps();
    int fixedShift(int steps);
    int quadraticIteration(double uu, double vv);
    int realIteration(double& sss, bool& nearbyPair);
    ScalarType computeScalars();
    void nextK(ScalarType type);
    void newEstimate(ScalarType type, double& uu, double& vv);

    const int degree_;
    int n_;
    double* re_;
    double* im_;
    Coefficients p_{};
    Coefficients qp_{};
    Coefficients k_{};
    Coefficients qk_{};
    Coefficients savedK_{};
    // The trial quadratic is x^2 + u_ x + v_. Dividing p_ by it leaves a_ and b_, dividing k_ by
    // it leaves c_ and d_, so a change of u_ or v_ makes all four stale.
    double sr_ = 0.0, si_ = 0.0, u_ = 0.0, v_ = 0.0;
    double a_ = 0.0, b_ = 0.0, c_ = 0.0, d_ = 0.0;
    // Intermediates of computeScalars, valid for one K, one quadratic and the returned ScalarType.
    // nextK rescales a3_ and a7_ in place, so newEstimate needs a fresh computeScalars after it.
    double a1_ = 0.0, a3_ = 0.0, a7_ = 0.0, e_ = 0.0, f_ = 0.0, g_ = 0.0, h_ = 0.0;
    Zero first_;
    Zero second_;
};

int ThreeStageSearch::run() {
    // Each trailing zero coefficient is a root at 0. They go first because lowerModulusBound takes
    // the logarithm of the constant term: 1, -2, 0, 0 stores two zero roots and leaves x - 2.
    while (n_ > 0 && p_[static_cast<size_t>(n_)] == 0.0) {
        storeRoot({});
        --n_;
    }
    double xx = std::sqrt(0.5);
    double yy = -xx;
    const double cosr = std::cos(shiftRotation);
    const double sinr = std::sin(shiftRotation);
    while (n_ > 2) {
        scaleCoefficients();
        const double bound = lowerModulusBound();
        noShiftSteps();
        std::copy(k_.begin(), k_.begin() + n_, savedK_.begin());
        int found = 0;
        for (int shift = 1; shift <= shiftCount && found == 0; ++shift) {
            const double rotated = cosr * xx - sinr * yy;
            yy = sinr * xx + cosr * yy;
            xx = rotated;
            sr_ = bound * xx;
            si_ = bound * yy;
            u_ = -2.0 * sr_;
            v_ = bound;
            found = fixedShift(20 * shift);
            if (found == 0) {
                std::copy(savedK_.begin(), savedK_.begin() + n_, k_.begin());
            }
        }
        if (found == 0) {
            QO_LOG(logging::warning) << "Polynom root finding terminated. No convergence after 20 shifts.";
            return degree_ - n_;
        }
        storeRoot(first_);
        if (found == 2) {
            re_[degree_ - n_ + 1] = second_.re;
            im_[degree_ - n_ + 1] = second_.im;
        }
        // Lowered only after the roots are stored, since their slots depend on it; the n_ + 1
        // quotient coefficients then become the new p_.
        n_ -= found;
        std::copy(qp_.begin(), qp_.begin() + n_ + 1, p_.begin());
    }
    if (n_ == 2) {
        Zero small;
        Zero large;
        solveQuadratic(p_[0], p_[1], p_[2], small, large);
        re_[degree_ - 2] = small.re;
        im_[degree_ - 2] = small.im;
        re_[degree_ - 1] = large.re;
        im_[degree_ - 1] = large.im;
    } else if (n_ == 1) {
        re_[degree_ - 1] = -p_[1] / p_[0];
        im_[degree_ - 1] = 0.0;
    }
    return degree_;
}

// Scales by a power of two when coefficients are very large or very small.
void ThreeStageSearch::scaleCoefficients() {
    double largest = 0.0;
    double smallestNonZero = infinity;
    for (int i = 0; i <= n_; ++i) {
        const double x = std::abs(p_[static_cast<size_t>(i)]);
        largest = std::max(largest, x);
        if (x != 0.0 && x < smallestNonZero) {
            smallestNonZero = x;
        }
    }
    // A common factor leaves the roots unchanged. With a smallest coefficient of 1 and a largest
    // of 24, sc is 2^-970 and the factor 2^-969; a smallest one below lo makes sc exceed 1, which
    // raises the coefficients unless the largest would overflow.
    double sc = lo / smallestNonZero;
    if (sc <= 1.0) {
        if (largest < 10.0) {
            return;
        }
        if (sc == 0.0) {
            sc = smallest;
        }
    } else if (infinity / sc < largest) {
        return;
    }
    const auto l = static_cast<int>(std::log2(sc) + 0.5);
    const double factor = std::ldexp(1.0, l);
    if (factor == 1.0) {
        return;
    }
    for (int i = 0; i <= n_; ++i) {
        p_[static_cast<size_t>(i)] *= factor;
    }
}

// Cauchy lower bound on the moduli of the roots, by Newton's method to two decimals.
double ThreeStageSearch::lowerModulusBound() const {
    Coefficients pt{};
    for (int i = 0; i <= n_; ++i) {
        pt[static_cast<size_t>(i)] = std::abs(p_[static_cast<size_t>(i)]);
    }
    const auto last = static_cast<size_t>(n_);
    // With the other terms non-negative and the last one negative, pt has exactly one positive
    // root, and no root of p_ is smaller in modulus than that.
    pt[last] = -pt[last];
    // Both start values lie at or above that root, and subtracting logarithms avoids an
    // overflowing quotient. For 1, -6, 11, -6 they are 1.817 and 0.545; the result is about 0.435,
    // below the smallest root 1.
    double x = std::exp((std::log(-pt[last]) - std::log(pt[0])) / n_);
    if (pt[last - 1] != 0.0) {
        x = std::min(x, -pt[last] / pt[last - 1]);
    }
    for (;;) {
        const double xm = 0.1 * x;
        double ff = pt[0];
        for (size_t i = 1; i <= last; ++i) {
            ff = ff * xm + pt[i];
        }
        if (!(ff > 0.0)) {
            break;
        }
        x = xm;
    }
    // Written so that a NaN ends the loop: non-finite coefficients must not hang the search.
    double dx = x;
    while (std::abs(dx / x) > 0.005) {
        double ff = pt[0];
        double df = ff;
        for (size_t i = 1; i < last; ++i) {
            ff = ff * x + pt[i];
            df = df * x + ff;
        }
        ff = ff * x + pt[last];
        dx = ff / df;
        x -= dx;
    }
    return x;
}

// The scaled derivative as first K polynomial, then five steps without shift.
void ThreeStageSearch::noShiftSteps() {
    const int n = n_;
    for (int i = 1; i < n; ++i) {
        k_[static_cast<size_t>(i)] = (n - i) * p_[static_cast<size_t>(i)] / n;
    }
    k_[0] = p_[0];
    const double aa = p_[static_cast<size_t>(n)];
    const double bb = p_[static_cast<size_t>(n - 1)];
    bool zeroK = k_[static_cast<size_t>(n - 1)] == 0.0;
    for (int step = 0; step < 5; ++step) {
        const double cc = k_[static_cast<size_t>(n - 1)];
        if (zeroK) {
            // K has a zero constant term, which cannot be a divisor, so K is divided by x instead.
            // Both loops run downwards because entry j - 1 must be read before it is overwritten.
            for (int j = n - 1; j >= 1; --j) {
                k_[static_cast<size_t>(j)] = k_[static_cast<size_t>(j - 1)];
            }
            k_[0] = 0.0;
            zeroK = k_[static_cast<size_t>(n - 1)] == 0.0;
        } else {
            // t makes t K + p vanish at 0, and the shift by one place divides the sum by x. For p
            // = 1, -6, 11, -6, K = 1, -4, 3.667 gives t = 1.636 and the new K = 1, -4.364, 4.455.
            const double t = -aa / cc;
            for (int j = n - 1; j >= 1; --j) {
                k_[static_cast<size_t>(j)] = t * k_[static_cast<size_t>(j - 1)] + p_[static_cast<size_t>(j)];
            }
            k_[0] = p_[0];
            zeroK = std::abs(k_[static_cast<size_t>(n - 1)]) <= std::abs(bb) * eta * 10.0;
        }
    }
}

// Second stage with a fixed quadratic shift; jumps into the third-stage iterations once the estimates
// converge. Returns the number of roots found (0, 1 or 2).
int ThreeStageSearch::fixedShift(int steps) {
    const auto n = static_cast<size_t>(n_);
    double betav = 0.25;
    double betas = 0.25;
    double oss = sr_;
    double ovv = v_;
    double otv = 0.0;
    double ots = 0.0;
    divideByQuadratic(n_ + 1, u_, v_, p_.data(), qp_.data(), a_, b_);
    ScalarType type = computeScalars();
    for (int j = 0; j < steps; ++j) {
        nextK(type);
        type = computeScalars();
        double ui = 0.0;
        double vi = 0.0;
        newEstimate(type, ui, vi);
        const double vv = vi;
        const double ss = k_[n - 1] != 0.0 ? -p_[n] / k_[n - 1] : 0.0;
        double tv = 1.0;
        double ts = 1.0;
        if (j != 0 && type != ScalarType::almostFactor) {
            if (vv != 0.0) {
                tv = std::abs((vv - ovv) / vv);
            }
            if (ss != 0.0) {
                ts = std::abs((ss - oss) / ss);
            }
            // Takes two relative changes in a row, of which the newer must be smaller. Changes of
            // 0.6 and then 0.3 give 0.18, below 0.25, and pass; 0.3 and then 0.6 give 1 and fail.
            const double tvv = tv < otv ? tv * otv : 1.0;
            const double tss = ts < ots ? ts * ots : 1.0;
            const bool vpass = tvv < betav;
            const bool spass = tss < betas;
            if (spass || vpass) {
                // The iterations overwrite k_, u_ and v_, so the state of this step is kept for a
                // return to the fixed shift.
                const double svu = u_;
                const double svv = v_;
                std::copy(k_.begin(), k_.begin() + n_, savedK_.begin());
                double s = ss;
                bool vtry = false;
                bool stry = false;
                // Try the iteration of the faster converging sequence first.
                Attempt next = spass && (!vpass || tss < tvv) ? Attempt::real : Attempt::quadratic;
                while (next != Attempt::none) {
                    if (next == Attempt::quadratic) {
                        const int found = quadraticIteration(ui, vi);
                        if (found > 0) {
                            return found;
                        }
                        vtry = true;
                        // A failed attempt tightens its own test fourfold, first from 0.25 to
                        // 0.0625, so the next one waits for clearer convergence.
                        betav *= 0.25;
                        next = Attempt::restore;
                        if (!stry && spass) {
                            std::copy(savedK_.begin(), savedK_.begin() + n_, k_.begin());
                            next = Attempt::real;
                        }
                    } else if (next == Attempt::real) {
                        bool nearbyPair = false;
                        const int found = realIteration(s, nearbyPair);
                        if (found > 0) {
                            return found;
                        }
                        stry = true;
                        betas *= 0.25;
                        next = Attempt::restore;
                        if (nearbyPair) {
                            // Two close real roots near s are tried as the double root (x - s)^2:
                            // s = 2 gives x^2 - 4x + 4.
                            ui = -(s + s);
                            vi = s * s;
                            next = Attempt::quadratic;
                        }
                    } else {
                        u_ = svu;
                        v_ = svv;
                        std::copy(savedK_.begin(), savedK_.begin() + n_, k_.begin());
                        next = vpass && !vtry ? Attempt::quadratic : Attempt::none;
                    }
                }
                // u_ and v_ are back at the fixed shift, but qp_, a_, b_ and the scalars still
                // belong to the failed attempt, and the next nextK depends on them.
                divideByQuadratic(n_ + 1, u_, v_, p_.data(), qp_.data(), a_, b_);
                type = computeScalars();
            }
        }
        ovv = vv;
        oss = ss;
        otv = tv;
        ots = ts;
    }
    return 0;
}

// Third stage for a quadratic factor. Returns 2 when it converged, else 0.
int ThreeStageSearch::quadraticIteration(double uu, double vv) {
    const auto n = static_cast<size_t>(n_);
    bool tried = false;
    double omp = 0.0;
    double relstp = 0.0;
    u_ = uu;
    v_ = vv;
    int j = 0;
    for (;;) {
        solveQuadratic(1.0, u_, v_, first_, second_);
        // Real roots that are not close to a double root: leave them to the real iteration.
        if (std::abs(std::abs(first_.re) - std::abs(second_.re)) > 0.01 * std::abs(second_.re)) {
            return 0;
        }
        divideByQuadratic(n_ + 1, u_, v_, p_.data(), qp_.data(), a_, b_);
        const double mp = std::abs(a_ - first_.re * b_) + std::abs(first_.im * b_);
        // Rigorous bound on the rounding error of evaluating p.
        const double zm = std::sqrt(std::abs(v_));
        double ee = 2.0 * std::abs(qp_[0]);
        const double t = -first_.re * b_;
        for (size_t i = 1; i < n; ++i) {
            ee = ee * zm + std::abs(qp_[i]);
        }
        ee = ee * zm + std::abs(a_ + t);
        ee = (5.0 * mre + 4.0 * are) * ee - (5.0 * mre + 2.0 * are) * (std::abs(a_ + t) + std::abs(b_) * zm) +
             2.0 * are * std::abs(t);
        // Accepted when p at the trial root is within 20 times its possible rounding error; qp_
        // already holds the quotient for the deflation.
        if (mp <= 20.0 * ee) {
            return 2;
        }
        ++j;
        if (j > 20) {
            return 0;
        }
        if (j >= 2 && !(relstp > 0.01 || mp < omp || tried)) {
            // A cluster stalls the convergence: five fixed-shift steps with a shift close to it.
            relstp = std::sqrt(std::max(relstp, eta));
            u_ -= u_ * relstp;
            v_ += v_ * relstp;
            divideByQuadratic(n_ + 1, u_, v_, p_.data(), qp_.data(), a_, b_);
            for (int i = 0; i < 5; ++i) {
                nextK(computeScalars());
            }
            tried = true;
            j = 0;
        }
        omp = mp;
        // The scalars are computed twice: nextK needs those of the old K, newEstimate those of the
        // new one.
        nextK(computeScalars());
        const ScalarType type = computeScalars();
        double ui = 0.0;
        double vi = 0.0;
        newEstimate(type, ui, vi);
        if (vi == 0.0) {
            return 0;
        }
        relstp = std::abs((vi - v_) / vi);
        u_ = ui;
        v_ = vi;
    }
}

// Third stage for a real root, s the start value. Returns 1 when it converged, else 0; nearbyPair asks
// for a quadratic iteration at two close real roots.
int ThreeStageSearch::realIteration(double& sss, bool& nearbyPair) {
    const auto n = static_cast<size_t>(n_);
    nearbyPair = false;
    double s = sss;
    double omp = 0.0;
    double t = 0.0;
    int j = 0;
    for (;;) {
        // Horner's scheme leaves p(s) in pv and, in the first n entries of qp_, the quotient by x
        // - s that run takes over on success.
        double pv = p_[0];
        qp_[0] = pv;
        for (size_t i = 1; i <= n; ++i) {
            pv = pv * s + p_[i];
            qp_[i] = pv;
        }
        const double mp = std::abs(pv);
        const double ms = std::abs(s);
        double ee = (mre / (are + mre)) * std::abs(qp_[0]);
        for (size_t i = 1; i <= n; ++i) {
            ee = ee * ms + std::abs(qp_[i]);
        }
        if (mp <= 20.0 * ((are + mre) * ee - mre * mp)) {
            first_ = {s, 0.0};
            return 1;
        }
        ++j;
        if (j > 10) {
            return 0;
        }
        // A step of at most 0.1 percent after which |p| still grew points to two close real roots;
        // s goes back to fixedShift as the start for a pair.
        if (j >= 2 && !(std::abs(t) > 0.001 * std::abs(s - t) || mp <= omp)) {
            nearbyPair = true;
            sss = s;
            return 0;
        }
        omp = mp;
        double kv = k_[0];
        qk_[0] = kv;
        for (size_t i = 1; i < n; ++i) {
            kv = kv * s + k_[i];
            qk_[i] = kv;
        }
        // K(s) is zero within rounding and cannot be a divisor, so K is replaced by its quotient
        // by x - s without scaling.
        if (std::abs(kv) <= std::abs(k_[n - 1]) * 10.0 * eta) {
            k_[0] = 0.0;
            for (size_t i = 1; i < n; ++i) {
                k_[i] = qk_[i - 1];
            }
        } else {
            t = -pv / kv;
            k_[0] = qp_[0];
            for (size_t i = 1; i < n; ++i) {
                k_[i] = t * qk_[i - 1] + qp_[i];
            }
        }
        kv = k_[0];
        for (size_t i = 1; i < n; ++i) {
            kv = kv * s + k_[i];
        }
        // The step is -p(s)/K(s) with the new K. It is 0 when K(s) is only rounding noise, which
        // leaves s in place while the next pass updates K again.
        t = std::abs(kv) > std::abs(k_[n - 1]) * 10.0 * eta ? -pv / kv : 0.0;
        s += t;
    }
}

// Needs a_ and b_ for the current u_ and v_. The returned type must accompany the scalars into
// nextK and newEstimate, since e_, f_ and g_ are formed differently for each divisor.
ScalarType ThreeStageSearch::computeScalars() {
    const auto n = static_cast<size_t>(n_);
    divideByQuadratic(n_, u_, v_, k_.data(), qk_.data(), c_, d_);
    if (std::abs(c_) <= std::abs(k_[n - 1]) * 100.0 * eta &&
        std::abs(d_) <= std::abs(k_[n - 2]) * 100.0 * eta) {
        return ScalarType::almostFactor;
    }
    // Dividing by the larger of c_ and d_ keeps f_ at most 1 in size; the case of both being 0 has
    // already returned as almostFactor.
    if (std::abs(d_) < std::abs(c_)) {
        e_ = a_ / c_;
        f_ = d_ / c_;
        g_ = u_ * e_;
        h_ = v_ * b_;
        a3_ = a_ * e_ + (h_ / c_ + g_) * b_;
        a1_ = b_ - a_ * (d_ / c_);
        a7_ = a_ + g_ * d_ + h_ * f_;
        return ScalarType::dividedByC;
    }
    e_ = a_ / d_;
    f_ = c_ / d_;
    g_ = u_ * b_;
    h_ = v_ * b_;
    a3_ = (a_ + g_) * e_ + h_ * (b_ / d_);
    a1_ = b_ * f_ - a_;
    a7_ = (f_ + u_) * a_ + h_;
    return ScalarType::dividedByD;
}

// Builds the next K from the quotients qp_ and qk_, not from k_, so it can write k_ directly. For
// an almost exact factor, K simply becomes its own quotient by the quadratic.
void ThreeStageSearch::nextK(ScalarType type) {
    const auto n = static_cast<size_t>(n_);
    if (type == ScalarType::almostFactor) {
        k_[0] = 0.0;
        k_[1] = 0.0;
        for (size_t i = 2; i < n; ++i) {
            k_[i] = qk_[i - 2];
        }
        return;
    }
    const double temp = type == ScalarType::dividedByC ? b_ : a_;
    // Normally the result is scaled so that K has the leading coefficient of p_. A negligible a1_
    // cannot be a divisor, so the unscaled form with a leading 0 is used.
    if (std::abs(a1_) > std::abs(temp) * eta * 10.0) {
        a7_ /= a1_;
        a3_ /= a1_;
        k_[0] = qp_[0];
        k_[1] = qp_[1] - a7_ * qp_[0];
        for (size_t i = 2; i < n; ++i) {
            k_[i] = a3_ * qk_[i - 2] - a7_ * qp_[i - 1] + qp_[i];
        }
        return;
    }
    k_[0] = 0.0;
    k_[1] = -a7_ * qp_[0];
    for (size_t i = 2; i < n; ++i) {
        k_[i] = a3_ * qk_[i - 2] - a7_ * qp_[i - 1];
    }
}

// Derives the next u and v from the scalars and the last coefficients of K and p_, changing no
// member. Both are 0 when there is no estimate: fixedShift then sees no progress of the pair, and
// quadraticIteration gives up.
void ThreeStageSearch::newEstimate(ScalarType type, double& uu, double& vv) {
    uu = 0.0;
    vv = 0.0;
    if (type == ScalarType::almostFactor) {
        return;
    }
    const auto n = static_cast<size_t>(n_);
    double a4 = 0.0;
    double a5 = 0.0;
    if (type == ScalarType::dividedByD) {
        a4 = (a_ + g_) * f_ + h_;
        a5 = (f_ + u_) * c_ + v_ * d_;
    } else {
        a4 = a_ + u_ * b_ + h_ * f_;
        a5 = c_ + (u_ + v_ * f_) * d_;
    }
    const double b1 = -k_[n - 1] / p_[n];
    const double b2 = -(k_[n - 2] + b1 * p_[n - 1]) / p_[n];
    const double c1 = v_ * b2 * a1_;
    const double c2 = b1 * a7_;
    const double c3 = b1 * b1 * a3_;
    const double c4 = c1 - c2 - c3;
    const double temp = a5 + b1 * a4 - c4;
    if (temp == 0.0) {
        return;
    }
    uu = u_ - (u_ * (c3 + c2) + v_ * (b1 * a1_ + b2 * a7_)) / temp;
    vv = v_ * (1.0 + c4 / temp);
}

}  // namespace

// degree goes in as the polynomial's degree and comes out as the number of roots found, or as -1
// when it is too large and 0 when the leading coefficient is 0. Entries beyond that count hold no
// result.
void rootsThreeStage(const double* p, int& degree, double* realParts, double* imagParts) {
    if (degree > maxRootDegree) {
        QO_LOG(logging::error)
            << "Polynom root finding terminated. The entered Degree is greater than MAXDEGREE.";
        degree = -1;
        return;
    }
    if (p[0] == 0.0) {
        QO_LOG(logging::warning)
            << "Polynom root finding terminated. The leading coefficient is zero. No further action taken.";
        degree = 0;
        return;
    }
    const int found = ThreeStageSearch(p, degree, realParts, imagParts).run();
    detail::polishRoots(p, degree, found, realParts, imagParts);
    degree = found;
}

// Strips leading zeros, which rootsThreeStage refuses: 0, 1, -3, 2 becomes x^2 - 3x + 2 with roots
// 1 and 2. Empty, all-zero and constant input gives an empty list, and a stalled search a shorter
// one.
std::vector<std::complex<double>> roots(const std::vector<double>& coefficients) {
    const auto leading =
        std::find_if(coefficients.begin(), coefficients.end(), [](double c) { return c != 0.0; });
    const std::vector<double> trimmed(leading, coefficients.end());
    if (trimmed.size() < 2) {
        return {};
    }
    int count = static_cast<int>(trimmed.size()) - 1;
    std::vector<double> re(trimmed.size());
    std::vector<double> im(trimmed.size());
    rootsThreeStage(trimmed.data(), count, re.data(), im.data());
    std::vector<std::complex<double>> result;
    for (int i = 0; i < count; ++i) {
        result.emplace_back(re[static_cast<size_t>(i)], im[static_cast<size_t>(i)]);
    }
    return result;
}

// degree is -1 for empty or all-zero input and 0 for a constant; these return an empty list, not
// nullopt. Otherwise a shortfall, such as 3 roots for degree 5, gives nullopt, as does a degree
// beyond maxRootDegree.
std::optional<std::vector<std::complex<double>>> allRoots(const std::vector<double>& coefficients) {
    const auto leading =
        std::find_if(coefficients.begin(), coefficients.end(), [](double c) { return c != 0.0; });
    const auto degree = coefficients.end() - leading - 1;
    std::vector<std::complex<double>> found = roots(coefficients);
    if (degree > 0 && static_cast<std::ptrdiff_t>(found.size()) < degree) {
        return std::nullopt;
    }
    return found;
}

}  // namespace kelvor::control
