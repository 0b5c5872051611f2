/*
 * Builds a sampled model of the loop from its gains, filter and rate, and evaluates it over
 * frequency. Each block is a pair of coefficient lists in falling powers of z; buildLoopModel
 * multiplies them into the open loop and closes it with unity negative feedback. The responses
 * take one of two ways: transferFnAt evaluates a single ratio, while a chain combines its blocks'
 * magnitudes and angles, which keeps the total phase unwrapped. Both end in evaluateRatio on the
 * unit circle.
 */
#include "control/PllLoopModel.hpp"

#include <cmath>

#include "control/Constants.hpp"
#include "control/DemodulatorFactor.hpp"
#include "control/TransferFn.hpp"

namespace kelvor::control {

namespace {

// Transport delay of the instrument at the base rate, in samples; two more come from the loop itself.
constexpr double kBaseDelaySamples = 25.0;
// Counted in samples of the reduced rate, so unlike the base delay it is not divided by the rate's
// power of two.
constexpr std::size_t kLoopSamples = 2;

DiscreteTransferFn block(std::vector<double> numerator, std::vector<double> denominator, double ts) {
    return DiscreteTransferFn{std::move(numerator), std::move(denominator), ts};
}

// Puts kp + ki/(1 - 1/z) + kd·(1 - 1/z) over a common denominator: kp = 2 and ki = 1 give (3z -
// 2)/(z - 1). A zero ki takes a form without the pole at z = 1, which would otherwise cancel
// against a zero and evaluate to 0/0 at zero frequency.
DiscreteTransferFn controllerBlock(double kp, double ki, double kd, double ts) {
    if (ki == 0.0 && kd == 0.0) {
        return block({kp}, {1.0}, ts);
    }
    if (ki == 0.0) {
        return block({kp + kd, -kd}, {1.0, 0.0}, ts);
    }
    if (kd == 0.0) {
        return block({kp + ki, -kp}, {1.0, -1.0}, ts);
    }
    return block({kp + ki + kd, -kp - 2.0 * kd, kd}, {1.0, -1.0, 0.0}, ts);
}

// Horner's scheme over c[first..last] in x: from c[first] as the highest power (Σ c[k]·x^(last-k)), or from
// c[last] (Σ c[k]·x^(k-first)).
std::complex<double> horner(const std::vector<double>& c, std::size_t first, std::size_t last,
                            std::complex<double> x, bool fromFirst) {
    std::complex<double> sum = 0.0;
    if (fromFirst) {
        for (std::size_t k = first; k <= last; ++k) {
            sum = sum * x + c[k];
        }
    } else {
        for (std::size_t k = last + 1; k-- > first;) {
            sum = sum * x + c[k];
        }
    }
    return sum;
}

struct Span {
    std::size_t first = 0;
    std::size_t last = 0;
    bool empty = true;
};

// Bounds the coefficients that are not exactly zero: {0, 3, 0, 5, 0} gives 1 to 3, with the inner
// zero kept. A list of zeros stays empty, which evaluateRatio must test before it uses the bounds.
Span nonZeroSpan(const std::vector<double>& c) {
    Span span;
    for (std::size_t k = 0; k < c.size(); ++k) {
        if (c[k] != 0.0) {
            if (span.empty) {
                span.first = k;
                span.empty = false;
            }
            span.last = k;
        }
    }
    return span;
}

}  // namespace

PllLoopModel buildLoopModel(double kp, double ki, double kd, uint64_t order, double demodBandwidth,
                            uint64_t rateExponent) {
    PllLoopModel model;
    model.rateExponent = rateExponent;
    const double scale = std::ldexp(1.0, static_cast<int>(rateExponent));
    model.sampleRate = rateOf(rateExponent);
    const double fs = model.sampleRate;
    const double ts = 1.0 / fs;

    // Rounding up keeps the modelled delay from being shorter than the base delay. Exponent 0
    // gives 25 + 2 = 27 samples, exponent 2 gives 7 + 2 = 9.
    const std::size_t delaySamples = static_cast<std::size_t>(std::ceil(kBaseDelaySamples / scale)) + kLoopSamples;
    std::vector<double> delayNum(delaySamples + 1, 0.0);
    delayNum.back() = 1.0;
    std::vector<double> delayDen(delaySamples + 1, 0.0);
    delayDen.front() = 1.0;
    model.delay = block(std::move(delayNum), std::move(delayDen), ts);

    const double tc = convertTcBw3dB(static_cast<int64_t>(order), demodBandwidth);
    // One pole at a with gain 1 - a, so each stage passes a constant signal unchanged and the
    // cascade does too, whatever the order.
    const double a = std::exp(-1.0 / (tc * fs));
    model.demodStage = block({1.0 - a, 0.0}, {1.0, -a}, ts);
    model.demodFilter = block({1.0}, {1.0}, ts);
    for (uint64_t stage = 0; stage < order; ++stage) {
        model.demodFilter.numerator = conv(model.demodFilter.numerator, model.demodStage.numerator);
        model.demodFilter.denominator = conv(model.demodFilter.denominator, model.demodStage.denominator);
    }

    // The gains refer to the base rate. At a rate 2^n times lower the integral sums 2^n times less
    // often and a difference spans 2^n times longer, so ki is multiplied and kd divided by it: by
    // 4 for n = 2.
    model.controller = controllerBlock(kp, ki * scale, kd / scale, ts);
    model.nco = block({2.0 / fs, 0.0}, {1.0, -1.0}, ts);

    model.openLoop.numerator = conv(conv(model.nco.numerator, model.delay.numerator),
                                    conv(model.demodFilter.numerator, model.controller.numerator));
    model.openLoop.denominator = conv(conv(model.nco.denominator, model.delay.denominator),
                                      conv(model.demodFilter.denominator, model.controller.denominator));
    model.openLoop.samplingTime = ts;
    // Must come before the copy is closed: it brings both lists to one length, so that equal
    // indices mean equal powers of z.
    trimCommonZeros(model.openLoop);
    model.closedLoop = model.openLoop;
    closeLoop(model.closedLoop);
    return model;
}

void trimCommonZeros(DiscreteTransferFn& tf) {
    auto& num = tf.numerator;
    auto& den = tf.denominator;
    if (num.size() < den.size()) {
        // Padding goes to the front because the last coefficients of both lists belong to the same
        // power.
        num.insert(num.begin(), den.size() - num.size(), 0.0);
    } else if (den.size() < num.size()) {
        den.insert(den.begin(), num.size() - den.size(), 0.0);
    }
    // Zeros shared at the back are a common factor z, and those shared at the front are unused
    // high powers. {0, 0, 1, 0} over {0, 1, -1, 0} becomes {0, 1} over {1, -1}. Zeros in one list
    // alone stay, since removing them would change the ratio.
    std::size_t back = 0;
    while (back < num.size() && num[num.size() - 1 - back] == 0.0 && den[den.size() - 1 - back] == 0.0) {
        ++back;
    }
    num.resize(num.size() - back);
    den.resize(den.size() - back);
    std::size_t front = 0;
    while (front < num.size() && num[front] == 0.0 && den[front] == 0.0) {
        ++front;
    }
    num.erase(num.begin(), num.begin() + static_cast<std::ptrdiff_t>(front));
    den.erase(den.begin(), den.begin() + static_cast<std::ptrdiff_t>(front));
}

// With L = N/D, L/(1 + L) equals N/(D + N), so only the denominator changes. The lists must
// already be aligned by trimCommonZeros.
void closeLoop(DiscreteTransferFn& tf) {
    for (std::size_t k = 0; k < tf.denominator.size() && k < tf.numerator.size(); ++k) {
        tf.denominator[k] += tf.numerator[k];
    }
    trimCommonZeros(tf);
}

// Squares z once per binary digit of m: for 5, binary 101, the result collects z and z^4. A
// negative exponent takes the reciprocal, so z may not be 0 there.
std::complex<double> integerPower(std::complex<double> z, int64_t m) {
    if (m < 0) {
        return 1.0 / integerPower(z, -m);
    }
    std::complex<double> result = 1.0;
    for (auto remaining = static_cast<uint64_t>(m); remaining != 0; remaining >>= 1U) {
        if ((remaining & 1U) != 0) {
            result *= z;
        }
        z *= z;
    }
    return result;
}

std::complex<double> evaluateRatio(const std::vector<double>& numerator, const std::vector<double>& denominator,
                                   std::complex<double> z) {
    const Span n = nonZeroSpan(numerator);
    const Span d = nonZeroSpan(denominator);
    // Tested first, so a zero numerator gives 0 even over a zero denominator.
    if (n.empty) {
        return 0.0;
    }
    if (d.empty) {
        return {inf, 0.0};
    }
    // Inside the unit circle each sum is z^-last·Σ c[k]·z^(last-k), outside z^-first·Σ c[k]·z^-(k-first):
    // no power of magnitude above 1 is formed.
    const bool inside = std::abs(z) <= 1.0;
    std::complex<double> numValue;
    std::complex<double> denValue;
    int64_t shift = 0;
    if (inside) {
        numValue = horner(numerator, n.first, n.last, z, true);
        // For a pure delay of 9 samples the numerator's only entry is at 9 and the denominator's
        // at 0: both sums are 1 and the shift of -9 alone gives z^-9.
        denValue = horner(denominator, d.first, d.last, z, true);
        // Σ c[k] z^-k = z^-last Σ c[k] z^(last-k).
        shift = static_cast<int64_t>(d.last) - static_cast<int64_t>(n.last);
    } else {
        const std::complex<double> w = 1.0 / z;
        numValue = horner(numerator, n.first, n.last, w, false);
        denValue = horner(denominator, d.first, d.last, w, false);
        shift = static_cast<int64_t>(d.first) - static_cast<int64_t>(n.first);
    }
    return integerPower(z, shift) * (numValue / denValue);
}

std::complex<double> transferFnAt(const DiscreteTransferFn& tf, double f) {
    // The frequency is in the inverse unit of samplingTime; half the sample rate gives an angle of
    // pi, so z = -1.
    const double angle = twoPi * f * tf.samplingTime;
    return evaluateRatio(tf.numerator, tf.denominator, {std::cos(angle), std::sin(angle)});
}

std::vector<std::complex<double>> transferFnResponse(const DiscreteTransferFn& tf, const std::vector<double>& grid) {
    std::vector<std::complex<double>> values;
    values.reserve(grid.size());
    for (const double f : grid) {
        values.push_back(transferFnAt(tf, f));
    }
    return values;
}

std::pair<double, double> chainResponseAt(const LoopChain& chain, double f) {
    double magnitude = 1.0;
    double phase = 0.0;
    for (const LoopChainElement& element : chain) {
        const std::complex<double> h = transferFnAt(element.block, f);
        const auto power = static_cast<double>(element.power);
        magnitude *= std::pow(std::abs(h), power);
        // One stage's angle times its power can pass -180 degrees, where the angle of the
        // multiplied-out filter would wrap. The search for a phase crossing depends on this.
        phase += power * std::arg(h);
    }
    return {magnitude, phase};
}

void chainResponse(const LoopChain& chain, const std::vector<double>& grid, std::vector<double>& magnitude,
                   std::vector<double>& phase) {
    magnitude.clear();
    phase.clear();
    for (const double f : grid) {
        const auto [m, p] = chainResponseAt(chain, f);
        magnitude.push_back(m);
        phase.push_back(p);
    }
}

// A response of exactly zero gives minus infinity.
std::vector<double> magnitudeDb(const std::vector<std::complex<double>>& values) {
    std::vector<double> db;
    db.reserve(values.size());
    for (const auto& h : values) {
        db.push_back(20.0 * std::log10(std::abs(h)));
    }
    return db;
}

// The angles are wrapped to -180 to 180 degrees, unlike the phase of a chain.
std::vector<double> phaseDegrees(const std::vector<std::complex<double>>& values) {
    std::vector<double> degrees;
    degrees.reserve(values.size());
    for (const auto& h : values) {
        degrees.push_back(std::atan2(h.imag(), h.real()) * 180.0 / pi);
    }
    return degrees;
}

std::vector<std::complex<double>> closedLoopResponse(const LoopChain& openLoop, const std::vector<double>& grid) {
    std::vector<std::complex<double>> values;
    values.reserve(grid.size());
    for (const double f : grid) {
        const auto [magnitude, phase] = chainResponseAt(openLoop, f);
        // An unwrapped phase is fine here, as only its sine and cosine count. The frequency must
        // not be 0 for a chain with the nco block, whose denominator vanishes there.
        const std::complex<double> open = std::polar(magnitude, phase);
        values.push_back(open / (1.0 + open));
    }
    return values;
}

// Takes the phase in radians. A magnitude of 1 at -2·pi/3, a margin of 60 degrees, closes to a
// magnitude of 1 at -pi/3.
std::pair<double, double> closedLoopPoint(double magnitude, double phase) {
    const std::complex<double> open = std::polar(magnitude, phase);
    const std::complex<double> closed = open / (1.0 + open);
    return {std::abs(closed), std::atan2(closed.imag(), closed.real())};
}

// Uses the single stage with a power rather than demodFilter, so `order` must be the one that the
// model was built with.
LoopChain plantChain(const PllLoopModel& model, uint64_t order) {
    return {{model.nco, 1}, {model.delay, 1}, {model.demodStage, order}};
}

LoopChain openLoopChain(const PllLoopModel& model, uint64_t order) {
    LoopChain chain = plantChain(model, order);
    chain.push_back({model.controller, 1});
    return chain;
}

// Exponent 2 gives 14062500 / 4 = 3515625 Hz.
double rateOf(uint64_t rateExponent) {
    return kPllBaseRate / std::ldexp(1.0, static_cast<int>(rateExponent));
}

}  // namespace kelvor::control
