/*
 * Evaluates transfer functions at complex points and builds frequency responses, Bode data, DC
 * gain and zero-pole-gain form from them. A frequency becomes a point on the imaginary axis or the
 * unit circle, where the polynomial ratio is multiplied by the delay factor. Coefficients run from
 * the highest power down to the constant term, and a sampling time of zero marks continuous time.
 * The DC gain bypasses the delay, whose factor is 1 there.
 */
#include "control/FrequencyResponse.hpp"

#include "control/Constants.hpp"
#include "control/Roots.hpp"

#include <algorithm>
#include <cmath>

namespace kelvor::control {
namespace {

// Smith's division: scaled so that large parts do not overflow, and inlined, unlike the library's
// division with its full treatment of infinities.
std::complex<double> quotient(std::complex<double> a, std::complex<double> b) {
    // Dividing by the larger part of b keeps |r| at most 1. For (1+2i)/(3+4i) the second branch
    // runs: r = 0.75, d = 6.25, result 0.44+0.08i. A zero b would give NaN, so the caller tests
    // for it first.
    if (std::abs(b.real()) >= std::abs(b.imag())) {
        const double r = b.imag() / b.real();
        const double d = b.real() + b.imag() * r;
        return {(a.real() + a.imag() * r) / d, (a.imag() - a.real() * r) / d};
    }
    const double r = b.real() / b.imag();
    const double d = b.real() * r + b.imag();
    return {(a.real() * r + a.imag()) / d, (a.imag() * r - a.real()) / d};
}

// num(s)/den(s) with the zero tests and leading zeros settled once, for evaluation at many points. Only
// exact zeros make a polynomial zero: a small gain is still a gain.
class RationalEvaluator {
public:
    RationalEvaluator(const Poly& numerator, const Poly& denominator)
        : numeratorIsZero_(vanishesAgainst(numerator, 0.0)),
          denominatorIsZero_(vanishesAgainst(denominator, 0.0)),
          numerator_(withoutLeadingZeros(numerator)),
          denominator_(withoutLeadingZeros(denominator)) {}

    std::complex<double> at(std::complex<double> s) const {
        // The numerator is tested first, so a zero numerator over a zero denominator yields 0
        // rather than infinity.
        if (numeratorIsZero_) {
            return 0.0;
        }
        if (denominatorIsZero_) {
            return inf;
        }
        const std::complex<double> den = horner(denominator_, s);
        if (den.real() == 0.0 && den.imag() == 0.0) {
            return inf;
        }
        return quotient(horner(numerator_, s), den);
    }

private:
    // Borrowed pointers into the caller's polynomials: these must outlive the evaluator and not be
    // resized meanwhile. An all-zero polynomial becomes an empty range, which horner evaluates to
    // 0.
    struct Coefficients {
        const double* first;
        const double* end;
    };

    static Coefficients withoutLeadingZeros(const Poly& coefficients) {
        const auto first =
            std::find_if(coefficients.begin(), coefficients.end(), [](double c) { return c != 0.0; });
        return {coefficients.data() + (first - coefficients.begin()),
                coefficients.data() + coefficients.size()};
    }

    // In real arithmetic: the products are those of std::complex, without its recovery of NaN results
    // from infinite parts, which costs a check per step.
    static std::complex<double> horner(Coefficients coefficients, std::complex<double> s) {
        double re = 0.0;
        double im = 0.0;
        for (const double* c = coefficients.first; c != coefficients.end; ++c) {
            // The new real part waits in nextRe because the imaginary update still needs the old
            // one. For {1, 2, 3} at s = i the pair (re, im) goes (1, 0), (2, 1), (2, 2).
            const double nextRe = re * s.real() - im * s.imag() + *c;
            im = re * s.imag() + im * s.real();
            re = nextRe;
        }
        return {re, im};
    }

    bool numeratorIsZero_;
    bool denominatorIsZero_;
    Coefficients numerator_;
    Coefficients denominator_;
};

// A transfer function's value including its delay factor.
class TransferFnEvaluator {
public:
    explicit TransferFnEvaluator(const TransferFn& g)
        : rational_(g.numerator, g.denominator),
          delay_(g.props.delay),
          continuous_(g.props.samplingTime == 0.0) {}

    // Continuous time uses e^(-delay·s), which on the imaginary axis turns the phase and leaves
    // the magnitude alone. Discrete time uses s^(-delay), so the delay counts samples there; the
    // logarithm's principal branch also covers fractional delays, and the positive real axis goes
    // through pow to keep the factor real. The origin returns infinity before the rational part is
    // looked at.
    std::complex<double> at(std::complex<double> s) const {
        std::complex<double> delayFactor;
        if (continuous_) {
            delayFactor = std::exp(-delay_ * s.real()) *
                          std::complex<double>(std::cos(delay_ * s.imag()), -std::sin(delay_ * s.imag()));
        } else if (s.real() == 0.0 && s.imag() == 0.0) {
            return inf;
        } else if (s.imag() == 0.0 && s.real() >= 0.0) {
            delayFactor = std::pow(s.real(), -delay_);
        } else {
            delayFactor = std::exp(-delay_ * std::log(s));
        }
        return rational_.at(s) * delayFactor;
    }

private:
    RationalEvaluator rational_;
    double delay_;
    bool continuous_;
};

// The evaluation point of a frequency: jω, or e^{jωT} in discrete time.
std::complex<double> pointAt(const TransferFn& g, double omega) {
    const double samplingTime = g.props.samplingTime;
    if (samplingTime == 0.0) {
        return {0.0, omega};
    }
    return {std::cos(omega * samplingTime), std::sin(omega * samplingTime)};
}

size_t trailingZeros(const Poly& coefficients) {
    const auto last =
        std::find_if(coefficients.rbegin(), coefficients.rend(), [](double c) { return c != 0.0; });
    return static_cast<size_t>(last - coefficients.rbegin());
}

}  // namespace

std::complex<double> evalRational(const Poly& numerator, const Poly& denominator, std::complex<double> s) {
    return RationalEvaluator(numerator, denominator).at(s);
}

std::complex<double> evaluateAt(const TransferFn& g, std::complex<double> s) {
    return TransferFnEvaluator(g).at(s);
}

double dcGain(const TransferFn& g) {
    Poly numerator = g.numerator;
    Poly denominator = g.denominator;
    // Shared trailing zeros are common powers of s; left in, they would make the denominator
    // vanish at s = 0. For {1, 0} over {1, 2, 0} one is dropped, giving 1/(s + 2) and a gain of
    // 0.5. In discrete time the point is 1, where the cancelled powers equal 1 anyway. A remaining
    // pole at the point gives +infinity, whatever the sign of the numerator.
    const size_t common = std::min(trailingZeros(numerator), trailingZeros(denominator));
    numerator.resize(numerator.size() - common);
    denominator.resize(denominator.size() - common);
    const std::complex<double> point = g.props.samplingTime == 0.0 ? 0.0 : 1.0;
    return evalRational(numerator, denominator, point).real();
}

std::vector<std::complex<double>> freqResponse(const TransferFn& g, const std::vector<double>& frequencies,
                                               bool inHz) {
    const double scale = inHz ? twoPi : 1.0;
    // Built once so that the zero tests and the search for leading coefficients are not repeated
    // at each frequency.
    const TransferFnEvaluator evaluator(g);
    std::vector<std::complex<double>> response;
    response.reserve(frequencies.size());
    for (const double frequency : frequencies) {
        response.push_back(evaluator.at(pointAt(g, scale * frequency)));
    }
    return response;
}

BodeData bode(const TransferFn& g, const std::vector<double>& frequencies, bool inHz) {
    BodeData data;
    data.magnitude.reserve(frequencies.size());
    data.phase.reserve(frequencies.size());
    for (const auto& value : freqResponse(g, frequencies, inHz)) {
        data.magnitude.push_back(std::abs(value));
        // Radians from -pi to pi, not unwrapped: a phase falling past -pi reappears near +pi. The
        // magnitude is a plain ratio, not decibels.
        data.phase.push_back(std::arg(value));
    }
    return data;
}

std::vector<double> linspace(double a, double b, unsigned n) {
    // With fewer than two points there is no step; the points start at a.
    const double step = n < 2 ? 0.0 : (b - a) / (n - 1);
    std::vector<double> points(n);
    for (unsigned i = 0; i < n; ++i) {
        // Multiplying by the index avoids the rounding error that repeated adding of step would
        // build up.
        points[i] = i * step + a;
    }
    return points;
}

// a and b are exponents of ten, not end points: (0, 3, 4) gives 1, 10, 100, 1000.
std::vector<double> logspace(double a, double b, unsigned n) {
    std::vector<double> points = linspace(a, b, n);
    for (double& point : points) {
        point = std::pow(10.0, point);
    }
    return points;
}

double rootsAndGain(const Poly& coefficients, std::vector<std::complex<double>>& rootsOut) {
    if (coefficients.empty()) {
        return nan;
    }
    rootsOut = roots(coefficients);
    // With n roots the leading coefficient sits n places before the constant term, which skips
    // zero padding: {0, 2, 6} has the one root -3, so the index is 3 - 1 - 1 = 1 and the gain 2.
    return coefficients[coefficients.size() - rootsOut.size() - 1];
}

ZeroPoleGain zeroPoleGain(const TransferFn& g) {
    ZeroPoleGain result;
    const double numeratorGain = rootsAndGain(g.numerator, result.zeros);
    // A zero numerator reports gain 0 and no poles, whatever the denominator. An empty one yields
    // NaN, which compares unequal to 0 and so carries into the gain.
    if (numeratorGain != 0.0) {
        result.gain = numeratorGain / rootsAndGain(g.denominator, result.poles);
    } else {
        result.poles.clear();
        result.gain = 0.0;
    }
    return result;
}

}  // namespace kelvor::control
