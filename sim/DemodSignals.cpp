/*
 * Picks one real number out of a demodulator's complex value, with the index checked before the
 * vector is read.
 */
#include "sim/DemodSignals.hpp"

#include <numbers>

namespace kelvor {

double demodSignal(const std::vector<std::complex<double>>& values, long long demod, long long signal) {
    if (demod < 0 || static_cast<std::size_t>(demod) >= values.size()) {
        return 0.0;
    }
    const std::complex<double> value = values[static_cast<std::size_t>(demod)];
    switch (static_cast<DemodSignal>(signal)) {
        case DemodSignal::x:
            return value.real();
        case DemodSignal::y:
            return value.imag();
        case DemodSignal::r:
            return std::abs(value);
        case DemodSignal::theta:
            // std::arg gives radians from -pi to pi, so the result lies within -180 to 180; the
            // value 0 + 1i gives 90.
            return std::arg(value) * 180.0 / std::numbers::pi;
    }
    return 0.0;
}

}  // namespace kelvor
