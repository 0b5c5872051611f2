#include "control/DelayedLoop.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <optional>

#include "base/Logging.hpp"
#include "control/Constants.hpp"
#include "control/FrequencyResponse.hpp"
#include "control/Interconnection.hpp"
#include "control/Margins.hpp"
#include "control/Roots.hpp"

namespace kelvor::control {

namespace {

using Complex = std::complex<double>;

// A pole whose real part is this small against its magnitude lies on the imaginary axis; the contour
// passes it on the right, so it counts as a stable pole and a closed-loop pole beside it as unstable.
constexpr double kAxisTolerance = 1e-9;
// Indentations round poles on the axis have this radius against the nearest other feature of the loop.
constexpr double kIndentation = 1e-6;
// Largest turn of 1 + L, and of the delay's phase, accepted between two samples of the contour.
constexpr double kMaxTurn = pi / 8.0;
constexpr int kMaxHalvings = 60;
// Samples per decade where the contour starts out along a stretch of the axis.
constexpr double kSamplesPerDecade = 10.0;
// A contour that needs more samples than this is left unproven.
constexpr size_t kMaxEvaluations = 4'000'000;
// Above the last crossover the gain is checked at this many doublings.
constexpr int kTailChecks = 48;
// A count this far from a whole number is no count.
constexpr double kCountSlack = 0.25;
// 1 + L this small on the contour: a closed-loop pole on it.
constexpr double kOnContour = 1e-12;

Poly trimmed(const Poly& p) {
    const auto first = std::find_if(p.begin(), p.end(), [](double c) { return c != 0.0; });
    return Poly(first, p.end());
}

Complex horner(const Poly& p, Complex s) {
    Complex value = 0.0;
    for (double c : p) {
        value = value * s + c;
    }
    return value;
}

// Follows arg(1 + L) along pieces of the contour, halving each step until both the turn of 1 + L and the
// delay's own turn are small and the halves agree with the whole.
class Winding {
public:
    Winding(Poly numerator, Poly denominator, double delay)
        : numerator_(std::move(numerator)), denominator_(std::move(denominator)), delay_(delay) {}

    Complex loop(Complex s) const { return horner(numerator_, s) / horner(denominator_, s) * std::exp(-delay_ * s); }
    double gain(double omega) const { return std::abs(loop(Complex(0.0, omega))); }

    Complex onePlusLoop(Complex s) {
        ++evaluations_;
        return 1.0 + loop(s);
    }

    // Adds the turn along s(u) for u through the nodes; delayRate bounds |ds/du|·T. False when unproven.
    bool follow(const std::function<Complex(double)>& path, const std::vector<double>& nodes, double delayRate) {
        Complex previous = onePlusLoop(path(nodes.front()));
        if (std::abs(previous) < kOnContour) {
            return false;
        }
        for (size_t k = 1; k < nodes.size(); ++k) {
            const Complex next = onePlusLoop(path(nodes[k]));
            if (!step(path, nodes[k - 1], previous, nodes[k], next, delayRate, 0)) {
                return false;
            }
            previous = next;
        }
        return true;
    }

    // Where |L| < 1 throughout, 1 + L stays in the right half plane: the turn is the principal one.
    bool jump(Complex from, Complex to) {
        const Complex a = onePlusLoop(from);
        const Complex b = onePlusLoop(to);
        if (std::abs(a) < kOnContour || std::abs(b) < kOnContour) {
            return false;
        }
        turned_ += std::arg(b) - std::arg(a);
        return true;
    }

    void add(double turn) { turned_ += turn; }
    double turned() const { return turned_; }

private:
    bool step(const std::function<Complex(double)>& path, double u0, Complex f0, double u1, Complex f1,
              double delayRate, int depth) {
        if (evaluations_ > kMaxEvaluations || depth > kMaxHalvings || !std::isfinite(std::abs(f1))) {
            return false;
        }
        if (std::abs(f1) < kOnContour) {
            return false;
        }
        const double um = 0.5 * (u0 + u1);
        const Complex fm = onePlusLoop(path(um));
        const double first = std::arg(fm / f0);
        const double second = std::arg(f1 / fm);
        const double whole = std::arg(f1 / f0);
        const bool fine = std::abs(first) <= kMaxTurn && std::abs(second) <= kMaxTurn &&
                          std::abs(first + second - whole) < 1e-9 && (u1 - u0) * delayRate <= kMaxTurn;
        if (fine) {
            turned_ += whole;
            return true;
        }
        return step(path, u0, f0, um, fm, delayRate, depth + 1) && step(path, um, fm, u1, f1, delayRate, depth + 1);
    }

    Poly numerator_;
    Poly denominator_;
    double delay_;
    size_t evaluations_ = 0;
    double turned_ = 0.0;
};

std::vector<double> startingNodes(double from, double to, double floor) {
    std::vector<double> nodes{from};
    const double low = std::max(from, floor);
    if (low < to) {
        const double ratio = std::pow(10.0, 1.0 / kSamplesPerDecade);
        for (double u = low; u < to; u *= ratio) {
            if (u > from) {
                nodes.push_back(u);
            }
        }
    }
    nodes.push_back(to);
    return nodes;
}

// A stretch of the positive imaginary axis between two indentations or crossovers.
struct Stretch {
    double from;
    double to;
};

// Closed-loop poles right of the contour: the open loop's right-half-plane poles less the turns of 1 + L
// about the origin, along the contour from s = 0 up the axis (poles on it passed on the right) and back
// round the far arc. Nothing when the count is not proven.
std::optional<long> unstablePoles(const TransferFn& l, const std::vector<double>& crossovers) {
    const Poly numerator = trimmed(l.numerator);
    const Poly denominator = trimmed(l.denominator);
    const double delay = l.props.delay;
    if (denominator.empty()) {
        return std::nullopt;
    }
    if (numerator.empty()) {
        const auto poles = allRoots(denominator);
        if (!poles) {
            return std::nullopt;
        }
        return std::count_if(poles->begin(), poles->end(), [](Complex p) { return p.real() >= 0.0; });
    }
    if (numerator.size() > denominator.size()) {
        // More zeros than poles: no delayed loop of this kind is realised stably.
        return std::nullopt;
    }
    const auto poles = allRoots(denominator);
    if (!poles) {
        return std::nullopt;
    }
    // Features of the loop set the indentations' radii and where the axis is first sampled.
    double smallest = delay > 0.0 ? 1.0 / delay : inf;
    for (const auto& p : *poles) {
        if (p != 0.0) {
            smallest = std::min(smallest, std::abs(p));
        }
    }
    for (const auto& z : roots(numerator)) {
        if (z != 0.0) {
            smallest = std::min(smallest, std::abs(z));
        }
    }
    if (!std::isfinite(smallest)) {
        smallest = 1.0;
    }
    long rightPoles = 0;
    bool atOrigin = false;
    std::vector<double> onAxis;
    for (const auto& p : *poles) {
        if (p == 0.0) {
            atOrigin = true;
        } else if (std::abs(p.real()) <= kAxisTolerance * std::abs(p)) {
            if (p.imag() > 0.0 && std::none_of(onAxis.begin(), onAxis.end(), [&](double w) {
                    return std::abs(w - p.imag()) <= kIndentation * w;
                })) {
                onAxis.push_back(p.imag());
            }
        } else if (p.real() > 0.0) {
            ++rightPoles;
        }
    }
    std::sort(onAxis.begin(), onAxis.end());

    Winding winding(numerator, denominator, delay);
    const double originRadius = kIndentation * smallest;
    double start = 0.0;
    if (atOrigin) {
        const auto arc = [originRadius](double theta) { return std::polar(originRadius, theta); };
        if (!winding.follow(arc, startingNodes(0.0, pi / 2.0, pi / 2.0), originRadius * delay)) {
            return std::nullopt;
        }
        start = originRadius;
    }
    // Breaks of the axis: crossovers and the indentations round poles on it.
    std::vector<Stretch> stretches;
    std::vector<double> breaks;
    for (double w : crossovers) {
        if (w > start) {
            breaks.push_back(w);
        }
    }
    double top = breaks.empty() ? start : breaks.back();
    for (double w : onAxis) {
        top = std::max(top, w * (1.0 + 2.0 * kIndentation));
    }
    double from = start;
    size_t next = 0;
    const auto axisUpTo = [&](double to) {
        for (; next < breaks.size() && breaks[next] < to; ++next) {
            if (breaks[next] > from) {
                stretches.push_back({from, breaks[next]});
                from = breaks[next];
            }
        }
        if (to > from) {
            stretches.push_back({from, to});
            from = to;
        }
    };
    const auto axis = [](double w) { return Complex(0.0, w); };
    const auto followAxis = [&]() {
        for (const Stretch& stretch : stretches) {
            const double middle = stretch.from > 0.0 ? std::sqrt(stretch.from * stretch.to) : 0.5 * stretch.to;
            bool quiet = winding.gain(middle) < 1.0;
            for (double u : startingNodes(stretch.from, stretch.to, stretch.to / 1e3)) {
                quiet = quiet && (u == stretch.from || u == stretch.to || winding.gain(u) < 1.0);
            }
            const bool followed = quiet ? winding.jump(axis(stretch.from), axis(stretch.to))
                                        : winding.follow(axis, startingNodes(stretch.from, stretch.to,
                                                                             std::max(stretch.from, 1e-3 * smallest)),
                                                         delay);
            if (!followed) {
                return false;
            }
        }
        stretches.clear();
        return true;
    };
    for (double w : onAxis) {
        const double radius = kIndentation * std::min(w, smallest);
        axisUpTo(w - radius);
        if (!followAxis()) {
            return std::nullopt;
        }
        const auto arc = [w, radius](double theta) { return Complex(0.0, w) + std::polar(radius, theta); };
        if (!winding.follow(arc, startingNodes(-pi / 2.0, pi / 2.0, pi / 2.0), radius * delay)) {
            return std::nullopt;
        }
        from = w + radius;
    }
    axisUpTo(top);
    if (!followAxis()) {
        return std::nullopt;
    }
    // Beyond the last crossover |L| < 1, so 1 + L ends on the far arc where it started there: at 1.
    for (int k = 1; k <= kTailChecks; ++k) {
        if (winding.gain(std::ldexp(std::max(top, smallest), k)) >= 1.0) {
            return std::nullopt;
        }
    }
    const Complex last = winding.onePlusLoop(axis(top));
    if (std::abs(last) < kOnContour) {
        return std::nullopt;
    }
    winding.add(-std::arg(last));
    const double count = static_cast<double>(rightPoles) - winding.turned() / pi;
    const double whole = std::round(count);
    if (std::abs(count - whole) > kCountSlack) {
        return std::nullopt;
    }
    return static_cast<long>(whole);
}

// The closed loop's gain is scanned on this grid before the crossing is narrowed down.
constexpr double kLowestScanned = 1e-8;   // rad/s
constexpr double kHighestScanned = 1e10;  // rad/s
constexpr double kScanPerDecade = 200.0;
constexpr int kBisections = 60;
// The -3 dB level, 10^(-0.15).
constexpr double kHalfPower = 0.7079457843841379;

}  // namespace

double delayedClosedLoopBandwidth(const TransferFn& forward, const TransferFn& feedbackPath, bool inHz) {
    const TransferFnProps plain;
    const double dc = dcGain(feedback(TransferFn(forward.numerator, forward.denominator, plain),
                                      TransferFn(feedbackPath.numerator, feedbackPath.denominator, plain)));
    if (dc == inf) {
        return nan;
    }
    if (dc == 0.0) {
        return inf;
    }
    const double level = kHalfPower * std::abs(dc);
    const auto gain = [&](double w) {
        const Complex s(0.0, w);
        const Complex f = evaluateAt(forward, s);
        return std::abs(f / (1.0 + f * evaluateAt(feedbackPath, s)));
    };
    const double ratio = std::pow(10.0, 1.0 / kScanPerDecade);
    double below = kLowestScanned;
    if (!(gain(below) >= level)) {
        return inHz ? below / twoPi : below;
    }
    for (double above = below * ratio; above <= kHighestScanned; above *= ratio) {
        if (gain(above) < level) {
            for (int k = 0; k < kBisections; ++k) {
                const double middle = std::sqrt(below * above);
                (gain(middle) < level ? above : below) = middle;
            }
            const double w = std::sqrt(below * above);
            return inHz ? w / twoPi : w;
        }
        below = above;
    }
    return inf;
}

DelayedLoop judgeDelayedLoop(const TransferFn& l) {
    DelayedLoop result;
    if (l.props.samplingTime != 0.0 || !(l.props.delay > 0.0)) {
        const Margins margins = allMargins(l);
        result.stable = margins.stable;
        result.crossoverFrequencies = margins.phaseMarginFrequencies;
        result.phaseMargins = margins.phaseMargins;
        return result;
    }
    if (!std::isfinite(l.props.delay)) {
        return result;
    }
    const TransferFn rational(l.numerator, l.denominator, TransferFnProps());
    const auto crossovers = unitGainFrequencies(rational);
    if (!crossovers) {
        QO_LOG(logging::debug) << "The loop's gain crossovers could not all be found; it is not called stable.";
        return result;
    }
    for (double w : *crossovers) {
        result.crossoverFrequencies.push_back(w);
        result.phaseMargins.push_back(phaseMarginAt(evaluateAt(l, Complex(0.0, w))));
    }
    const auto unstable = unstablePoles(l, *crossovers);
    result.stable = unstable && *unstable == 0;
    return result;
}

}  // namespace kelvor::control
