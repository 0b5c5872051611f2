/*
 * Keeps the numerator and denominator of a transfer function aligned and provides the polynomial
 * arithmetic for them. The constructors here pass their coefficients through the normalization,
 * directly or through the base class. Real and complex polynomials share the templates in the
 * unnamed namespace, and the public overloads only forward to them.
 */
#include "control/TransferFn.hpp"

#include "base/Exception.hpp"
#include "control/Constants.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kelvor::control {

TransferFnProps::TransferFnProps(double sampling, double pureDelay, std::string input, std::string output,
                                 std::string blockName)
    : samplingTime(sampling),
      delay(pureDelay),
      inputName(std::move(input)),
      outputName(std::move(output)),
      name(std::move(blockName)) {}

// The coefficient lists are public and may have been edited since the source was built, so a copy
// is normalized again. The defaulted assignment takes them over as they are.
TransferFn::TransferFn(const TransferFn& other)
    : numerator(other.numerator), denominator(other.denominator), props(other.props) {
    normalizePolys(numerator, denominator);
}

TransferFn::TransferFn(const Poly& num, const Poly& den, const TransferFnProps& properties)
    : numerator(num), denominator(den), props(properties) {
    normalizePolys(numerator, denominator);
}

TransferFnPade::TransferFnPade(const Poly& num, const Poly& den, const double& samplingTime)
    : TransferFn(num, den, TransferFnProps(samplingTime, 0.0, "pade", "pade", "pade")) {}

void normalizePolys(Poly& numerator, Poly& denominator) {
    // The sizes are unsigned, so they are converted first to let the difference go negative.
    const auto difference = static_cast<int32_t>(numerator.size()) - static_cast<int32_t>(denominator.size());
    // Padding goes in front because element 0 is the highest power, and the value of the
    // polynomial stays the same. {1} over {1, 2} becomes {0, 1} over {1, 2}.
    if (difference > 0) {
        denominator.insert(denominator.begin(), static_cast<size_t>(difference), 0.0);
    } else if (difference < 0) {
        numerator.insert(numerator.begin(), static_cast<size_t>(-difference), 0.0);
    }
    size_t common = 0;
    // A leading position goes only when both lists hold an exact zero there, so {0, 0, 1} over {0,
    // 2, 3} becomes {0, 1} over {2, 3}. If everything is zero, both lists end up empty.
    while (common < numerator.size() && numerator[common] == 0.0 && denominator[common] == 0.0) {
        ++common;
    }
    const auto trim = static_cast<std::ptrdiff_t>(common);
    numerator.erase(numerator.begin(), numerator.begin() + trim);
    denominator.erase(denominator.begin(), denominator.begin() + trim);
}

namespace {

template <typename T>
std::vector<T> convolve(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.empty() || b.empty()) {
        return {};
    }
    std::vector<T> product(a.size() + b.size() - 1, T{});
    for (size_t i = 0; i < product.size(); ++i) {
        // The bounds keep j inside a and i - j inside b. The comparison comes before the
        // subtraction because an unsigned difference would wrap. With sizes 3 and 2, i = 3 leaves
        // only j = 2.
        const size_t first = i + 1 > b.size() ? i + 1 - b.size() : 0;
        const size_t last = std::min(i, a.size() - 1);
        for (size_t j = first; j <= last; ++j) {
            product[i] += a[j] * b[i - j];
        }
    }
    return product;
}

template <typename T>
void equalizeSize(std::vector<T>& a, std::vector<T>& b) {
    const size_t size = std::max(a.size(), b.size());
    a.resize(size, T{});
    b.resize(size, T{});
    if (a.size() != b.size()) {
        BOOST_THROW_EXCEPTION(QOException("After equalization, vectors are not same size."));
    }
}

// p and q are taken by value, so making them equally long does not touch the caller's lists.
template <typename T>
std::vector<T> weightedSum(double a, std::vector<T> p, double b, std::vector<T> q) {
    equalizeSize(p, q);
    std::vector<T> sum(p.size());
    for (size_t i = 0; i < sum.size(); ++i) {
        sum[i] = b * q[i] + a * p[i];
    }
    return sum;
}

}  // namespace

Poly conv(const Poly& a, const Poly& b) {
    return convolve(a, b);
}
ComplexPoly conv(const ComplexPoly& a, const ComplexPoly& b) {
    return convolve(a, b);
}

void eqPolySize(Poly& a, Poly& b) {
    equalizeSize(a, b);
}
void eqPolySize(ComplexPoly& a, ComplexPoly& b) {
    equalizeSize(a, b);
}

Poly weightedPolySum(double a, Poly p, double b, Poly q) {
    return weightedSum(a, std::move(p), b, std::move(q));
}
ComplexPoly weightedPolySum(double a, ComplexPoly p, double b, ComplexPoly q) {
    return weightedSum(a, std::move(p), b, std::move(q));
}

double largestMagnitude(const Poly& v) {
    double largest = 0.0;
    for (const double c : v) {
        // A comparison with NaN is false, which leaves the previous maximum in place.
        largest = std::abs(c) > largest ? std::abs(c) : largest;
    }
    return largest;
}

bool vanishesAgainst(const Poly& v, double scale) {
    // An empty list passes, while a NaN coefficient fails the comparison and makes the result
    // false.
    return std::all_of(v.begin(), v.end(),
                       [scale](double value) { return std::abs(value) <= machineEpsilon * scale; });
}

}  // namespace kelvor::control
