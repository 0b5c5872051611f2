/*
 * Finds stability margins by turning the crossover conditions into polynomials and solving for
 * their roots instead of scanning a frequency grid. allMargins first absorbs the delay so that the
 * loop is purely rational, then collects candidate frequencies for continuous or sampled time,
 * keeps the real positive ones, evaluates the loop there and converts the values to margins.
 * Stability is decided separately, from the closed loop's poles. criticalMargins reduces that
 * result to one margin of each kind, and bandwidth reuses it on a rescaled loop.
 */
#include "control/Margins.hpp"

#include "control/Constants.hpp"
#include "control/FrequencyResponse.hpp"
#include "control/Interconnection.hpp"
#include "control/Roots.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace kelvor::control {
namespace {

using Omegas = std::vector<std::complex<double>>;

// N(jω) as a polynomial in ω: c[k] = a[k]·j^(m-1-k).
ComplexPoly polynomialInOmega(const Poly& coefficients) {
    // exp(n·ln j) is j^n, so s + 2 becomes jω + 2 with c = [j, 2]. The powers carry rounding,
    // which later tests on imaginary parts must tolerate.
    const std::complex<double> logJ(0.0, pi / 2.0);
    const size_t m = coefficients.size();
    ComplexPoly result(m);
    for (size_t k = 0; k < m; ++k) {
        result[k] = coefficients[k] * std::exp(static_cast<double>(m - 1 - k) * logJ);
    }
    return result;
}

// |N(jω)|² - |D(jω)|², zero where the gain is 1.
Poly gainCrossoverPolynomial(const ComplexPoly& c, const ComplexPoly& d) {
    // For real ω, conjugating the coefficients conjugates the value, so each product is a squared
    // magnitude. For 2/(s + 1) the result is 4 - (ω² + 1), with its positive root at √3.
    return weightedPolySum(1.0, realParts(conv(c, conjugate(c))), -1.0, realParts(conv(d, conjugate(d))));
}

// Candidate crossovers as complex angular frequencies: where H is real, and where |H| = 1.
void continuousCandidates(const TransferFn& h, Omegas& phaseCrossings, Omegas& gainCrossings) {
    const ComplexPoly c = polynomialInOmega(h.numerator);
    const ComplexPoly d = polynomialInOmega(h.denominator);
    // N/D equals N·conj(D) / |D|², whose denominator is real, so H is real exactly where the
    // imaginary part of N·conj(D) vanishes.
    phaseCrossings = roots(imagParts(conv(c, conjugate(d))));
    gainCrossings = roots(gainCrossoverPolynomial(c, d));
}

// Roots on the unit circle, as ω = ln(v)/(jT).
std::vector<std::complex<double>> unitCircleFrequencies(const std::vector<std::complex<double>>& found,
                                                        double samplingTime) {
    std::vector<std::complex<double>> omegas;
    for (const auto& v : found) {
        // Only z = e^(jωT) corresponds to a real frequency, so other roots are dropped. The
        // principal logarithm limits ω to at most π/T in magnitude: v = j with T = 0.1 gives about
        // 15.7 rad/s.
        if (std::abs(std::abs(v) - 1.0) < tol) {
            omegas.push_back(std::log(v) / std::complex<double>(0.0, samplingTime));
        }
    }
    return omegas;
}

void discreteCandidates(const TransferFn& h, Omegas& phaseCrossings, Omegas& gainCrossings) {
    const TransferFn inverted = invertArgument(h);
    const double samplingTime = h.props.samplingTime;
    // With real coefficients, H(1/z) is the conjugate of H(z) on the unit circle. H is therefore
    // real where H(z) = H(1/z), and has gain 1 where H(z)·H(1/z) = 1; both conditions are
    // multiplied out into polynomials. Roots at 0 from the padding in invertArgument fail the unit
    // circle test.
    const Poly phasePolynomial = weightedPolySum(1.0, conv(h.numerator, inverted.denominator), -1.0,
                                                 conv(inverted.numerator, h.denominator));
    const Poly gainPolynomial = weightedPolySum(1.0, conv(h.numerator, inverted.numerator), -1.0,
                                                conv(h.denominator, inverted.denominator));
    phaseCrossings = unitCircleFrequencies(roots(phasePolynomial), samplingTime);
    gainCrossings = unitCircleFrequencies(roots(gainPolynomial), samplingTime);
}

struct Crossing {
    double omega;
    std::complex<double> value;
};

std::vector<Crossing> evaluateCrossings(const TransferFn& h,
                                        const std::vector<std::complex<double>>& omegas) {
    std::vector<Crossing> crossings;
    for (const auto& omega : omegas) {
        // Roots come in pairs ±ω for the same crossing, so the positive one is enough; ω = 0 is
        // dropped as well. The remaining imaginary part is treated as rounding.
        if (std::abs(omega.imag()) < tol && omega.real() > 0.0) {
            const double w = omega.real();
            const std::complex<double> point = h.props.samplingTime == 0.0
                                                   ? std::complex<double>(0.0, w)
                                                   : std::complex<double>(std::cos(w * h.props.samplingTime),
                                                                          std::sin(w * h.props.samplingTime));
            crossings.push_back({w, evaluateAt(h, point)});
        }
    }
    return crossings;
}

// The loop is real at these crossings, so the margin is the factor that scales it to -1: a value
// of -0.5 gives 2, and -2 gives 0.5. Values of 0 or more yield no margin. The order matters to
// criticalMargins, where a tie such as 2 against 0.5 goes to the earlier entry.
void addGainMargins(const std::vector<Crossing>& crossings, Margins& margins) {
    // Margins of at least 1 first, then those below 1.
    std::vector<Crossing> below;
    for (const auto& crossing : crossings) {
        const double re = crossing.value.real();
        if (re >= -1.0 && re < 0.0) {
            margins.gainMargins.push_back(1.0 / std::abs(crossing.value));
            margins.gainMarginFrequencies.push_back(crossing.omega);
        } else if (re < -1.0) {
            below.push_back(crossing);
        }
    }
    for (const auto& crossing : below) {
        margins.gainMargins.push_back(1.0 / std::abs(crossing.value));
        margins.gainMarginFrequencies.push_back(crossing.omega);
    }
}

void addPhaseMargins(const std::vector<Crossing>& crossings, Margins& margins) {
    for (const auto& crossing : crossings) {
        margins.phaseMargins.push_back(phaseMarginAt(crossing.value));
        margins.phaseMarginFrequencies.push_back(crossing.omega);
    }
}

// The loop closed by -1 is stable when every root of D + N (1 + L = 0) lies in the open left half plane,
// or inside the unit circle for a sampled loop. Poles that cannot all be found leave it unproven.
bool closedLoopIsStable(const TransferFn& h) {
    const Poly characteristic = weightedPolySum(1.0, h.denominator, 1.0, h.numerator);
    // N = -D means L = -1 at all frequencies: the sum holds only rounding noise, and its roots
    // would mean nothing.
    if (vanishesAgainst(characteristic,
                        std::max(largestMagnitude(h.denominator), largestMagnitude(h.numerator)))) {
        return false;
    }
    const auto poles = allRoots(characteristic);
    const bool continuous = h.props.samplingTime == 0.0;
    // The comparisons are strict, so a pole on the boundary, such as one at s = 0, counts as
    // unstable. An empty list of poles passes.
    return poles && std::all_of(poles->begin(), poles->end(), [continuous](std::complex<double> pole) {
               return continuous ? pole.real() < 0.0 : std::abs(pole) < 1.0;
           });
}

// Returns the index of the earliest of equally good values. An empty list also gives 0, so callers
// must check for that before indexing.
template <typename Less>
size_t firstBest(const std::vector<double>& values, Less less) {
    size_t best = 0;
    for (size_t i = 1; i < values.size(); ++i) {
        if (less(values[i], values[best])) {
            best = i;
        }
    }
    return best;
}

}  // namespace

double phaseMarginAt(std::complex<double> value) {
    // The sum lies between 0 and 360 and is folded back above 180. A value at -135° gives 45, one
    // at 135° gives 315 and then -45, and -1 itself gives 0.
    double pm = std::atan2(value.imag(), value.real()) * 180.0 / pi + 180.0;
    if (std::abs(pm) > 180.0) {
        pm -= 360.0;
    }
    return pm;
}

ComplexPoly conjugate(const ComplexPoly& values) {
    ComplexPoly result(values.size());
    std::transform(values.begin(), values.end(), result.begin(), [](auto v) { return std::conj(v); });
    return result;
}

std::vector<double> realParts(const ComplexPoly& values) {
    std::vector<double> result(values.size());
    std::transform(values.begin(), values.end(), result.begin(), [](auto v) { return v.real(); });
    return result;
}

std::vector<double> imagParts(const ComplexPoly& values) {
    std::vector<double> result(values.size());
    std::transform(values.begin(), values.end(), result.begin(), [](auto v) { return v.imag(); });
    return result;
}

Margins allMargins(const TransferFn& l) {
    // The candidate polynomials read only numerator and denominator, so the delay has to be moved
    // into them first.
    const TransferFn h(l, padeOrderFor(l.props.delay));
    Omegas phaseCrossings;
    Omegas gainCrossings;
    if (l.props.samplingTime == 0.0) {
        continuousCandidates(h, phaseCrossings, gainCrossings);
    } else {
        discreteCandidates(h, phaseCrossings, gainCrossings);
    }
    Margins margins;
    addGainMargins(evaluateCrossings(h, phaseCrossings), margins);
    addPhaseMargins(evaluateCrossings(h, gainCrossings), margins);
    margins.stable = closedLoopIsStable(h);
    return margins;
}

std::optional<std::vector<double>> unitGainFrequencies(const TransferFn& rational) {
    const auto found = allRoots(gainCrossoverPolynomial(polynomialInOmega(rational.numerator),
                                                        polynomialInOmega(rational.denominator)));
    if (!found) {
        return std::nullopt;
    }
    std::vector<double> frequencies;
    for (const auto& omega : *found) {
        // The tolerance grows with the frequency above 1 rad/s, since rounding in a root grows
        // with its size.
        if (std::abs(omega.imag()) < tol * std::max(1.0, std::abs(omega.real())) && omega.real() > 0.0) {
            frequencies.push_back(omega.real());
        }
    }
    std::sort(frequencies.begin(), frequencies.end());
    return frequencies;
}

bool closedLoopStable(const TransferFn& l) {
    return closedLoopIsStable(TransferFn(l, padeOrderFor(l.props.delay)));
}

Margins criticalMargins(const TransferFn& l) {
    const Margins all = allMargins(l);
    Margins critical;
    critical.stable = all.stable;
    if (all.gainMargins.empty()) {
        critical.gainMargins = {inf};
        critical.gainMarginFrequencies = {nan};
    } else {
        const size_t best = firstBest(all.gainMargins, [](double a, double b) {
            // The logarithm weighs raising and lowering the gain alike: of 4 and 0.5 it picks 0.5,
            // because 1 is less than 2.
            return std::abs(std::log2(a)) < std::abs(std::log2(b));
        });
        critical.gainMargins = {all.gainMargins[best]};
        critical.gainMarginFrequencies = {all.gainMarginFrequencies[best]};
    }
    if (all.phaseMargins.empty()) {
        critical.phaseMargins = {inf};
        critical.phaseMarginFrequencies = {nan};
    } else {
        const size_t best =
            firstBest(all.phaseMargins, [](double a, double b) { return std::abs(a) < std::abs(b); });
        critical.phaseMargins = {all.phaseMargins[best]};
        critical.phaseMarginFrequencies = {all.phaseMarginFrequencies[best]};
    }
    return critical;
}

double bandwidth(const TransferFn& l, bool inHz) {
    const double gain = dcGain(l);
    if (gain == inf) {
        return nan;
    }
    if (gain == 0.0) {
        return inf;
    }
    // The -3 dB level, 10^(-0.15).
    const double level = 0.7079457843841379 * std::abs(gain);
    Poly numerator = l.numerator;
    for (double& c : numerator) {
        // Dividing by the level moves the -3 dB point to gain 1, where the phase margin search
        // reports it. For 1/(s + 1) the numerator becomes about 1.4125, and the crossover lands
        // near 0.998 rad/s.
        c /= level;
    }
    const Margins margins = allMargins(TransferFn(numerator, l.denominator, l.props));
    if (margins.phaseMarginFrequencies.empty()) {
        return inf;
    }
    const double lowest =
        *std::min_element(margins.phaseMarginFrequencies.begin(), margins.phaseMarginFrequencies.end());
    return inHz ? lowest / twoPi : lowest;
}

}  // namespace kelvor::control
