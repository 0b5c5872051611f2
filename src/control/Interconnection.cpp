/*
 * Builds new transfer functions by polynomial arithmetic on coefficient lists that run from the
 * highest power down. mult is the base: raiseToPower repeats it, and the constructor that absorbs
 * a delay uses it to attach a Padé factor. absorbDelay picks the order for that constructor.
 * Sampling time 0 means continuous time; otherwise the delay counts samples.
 */
#include "control/Interconnection.hpp"

#include "base/Exception.hpp"

#include <algorithm>
#include <cmath>

namespace kelvor::control {

TransferFn mult(const TransferFn& g, const TransferFn& h) {
    if (!(g.props.samplingTime == h.props.samplingTime)) {
        BOOST_THROW_EXCEPTION(QOException("Sampling times must agree."));
    }
    // H acts first in the product, so the input label comes from h and the output label from g.
    TransferFnProps props(g.props.samplingTime, g.props.delay + h.props.delay, h.props.inputName,
                          g.props.outputName, "");
    // A Padé factor stands in for a delay and passes the other factor's labels through.
    if (g.isPade() != h.isPade()) {
        const TransferFn& labelled = g.isPade() ? h : g;
        props.inputName = labelled.props.inputName;
        props.outputName = labelled.props.outputName;
    }
    return TransferFn(conv(g.numerator, h.numerator), conv(g.denominator, h.denominator), props);
}

TransferFn feedback(const TransferFn& g, const TransferFn& h, double sign) {
    if (!(g.props.samplingTime == h.props.samplingTime)) {
        BOOST_THROW_EXCEPTION(
            QOException("Sampling times must agree: feedback cannot close a loop across time domains."));
    }
    // Multiplying G / (1 - sign·G·H) through by both denominators gives Ng·Dh / (Dg·Dh -
    // sign·Ng·Nh). For G = 1/s and H = 1 with sign -1 this is 1 / (s + 1).
    const Poly direct = conv(g.denominator, h.denominator);
    const Poly loop = conv(g.numerator, h.numerator);
    Poly denominator = weightedPolySum(1.0, direct, -sign, loop);
    // Singular when the two terms cancel to rounding, whatever the scale of the coefficients.
    if (vanishesAgainst(denominator,
                        std::max(largestMagnitude(direct), std::abs(sign) * largestMagnitude(loop)))) {
        BOOST_THROW_EXCEPTION(
            QOException("Feedback interconnection has infinite gain at all frequencies due to singular "
                        "algebraic loops."));
    }
    const TransferFnProps props(g.props.samplingTime, g.props.delay + h.props.delay, g.props.inputName,
                                g.props.outputName, "");
    return TransferFn(conv(g.numerator, h.denominator), denominator, props);
}

TransferFn& raiseToPower(TransferFn& g, unsigned n) {
    if (n == 0) {
        g = TransferFn({1.0}, {1.0},
                       TransferFnProps(g.props.samplingTime, 0.0, g.props.inputName, g.props.outputName, ""));
        return g;
    }
    // g must stay unchanged as the right-hand factor until the loop ends. n = 3 runs mult twice,
    // and each run adds g's delay once more.
    TransferFn power = g;
    for (unsigned i = 1; i < n; ++i) {
        power = mult(power, g);
    }
    power.props.name.clear();
    g = power;
    return g;
}

std::pair<Poly, Poly> padeCoefficients(double delay, unsigned order) {
    if (delay == 0.0) {
        return {{1.0}, {1.0}};
    }
    const size_t n = order;
    Poly numerator(n + 1, 0.0);
    Poly denominator(n + 1, 0.0);
    numerator[n] = 1.0;
    denominator[n] = 1.0;
    // Works from the constant term up to the highest power, each coefficient derived from the one
    // before; the alternating sign makes the numerator the denominator at -s. Delay 2 with order 1
    // gives f = 2·1/(2·1) = 1, hence (1 - s) / (1 + s).
    for (size_t k = 1; k <= n; ++k) {
        const double f = delay * static_cast<double>(n - k + 1) / static_cast<double>((2 * n - k + 1) * k);
        numerator[n - k] = -f * numerator[n - k + 1];
        denominator[n - k] = f * denominator[n - k + 1];
    }
    const double leading = denominator[0];
    for (size_t i = 0; i <= n; ++i) {
        numerator[i] /= leading;
        denominator[i] /= leading;
    }
    return {numerator, denominator};
}

unsigned padeOrderFor(double delay) {
    // A delay of 2.5 gives ceil(5.5) = 6. NaN fails the comparison and yields 0.
    return delay > 0.0 ? static_cast<unsigned>(std::min(std::ceil(delay + 3.0), 10.0)) : 0U;
}

TransferFn::TransferFn(const TransferFn& g, unsigned order) : TransferFn(g) {
    if (g.props.samplingTime == 0.0) {
        const auto [padeNumerator, padeDenominator] = padeCoefficients(g.props.delay, order);
        // Only the polynomials are taken from the product, so the name and labels copied from g
        // survive.
        const TransferFn product = mult(g, TransferFnPade(padeNumerator, padeDenominator, 0.0));
        numerator = product.numerator;
        denominator = product.denominator;
        props.delay = 0.0;
    } else if (g.props.delay > 0.0 && std::isfinite(g.props.delay)) {
        // An infinite shift has no polynomial; such a function stays as it is, like one with a NaN delay.
        const auto shift = static_cast<size_t>(std::trunc(g.props.delay));
        // Multiplies the denominator by z^shift, while leading zeros bring the numerator to the
        // same length without changing its value. Two samples turn [0, 1] / [1, -0.5] into [0, 0,
        // 0, 1] / [1, -0.5, 0, 0].
        numerator.insert(numerator.begin(), shift, 0.0);
        denominator.insert(denominator.end(), shift, 0.0);
        props.delay = 0.0;
    }
    normalizePolys(numerator, denominator);
}

TransferFn absorbDelay(const TransferFn& g) {
    return TransferFn(g, padeOrderFor(g.props.delay));
}

TransferFn invertArgument(const TransferFn& h) {
    const size_t padding = h.numerator.empty() ? 0 : h.numerator.size() - 1;
    // Reversing both lists substitutes 1/z, provided they have equal length, because the leftover
    // power of z then cancels. 1/(z - 0.5) becomes z/(1 - 0.5z); the padding adds the same power
    // of z to both sides.
    Poly numerator(h.numerator.rbegin(), h.numerator.rend());
    Poly denominator(h.denominator.rbegin(), h.denominator.rend());
    numerator.insert(numerator.end(), padding, 0.0);
    denominator.insert(denominator.end(), padding, 0.0);
    return TransferFn(numerator, denominator, h.props);
}

}  // namespace kelvor::control
