#include "device/PidCoefficients.hpp"

#include <numbers>

namespace kelvor::detail {

namespace {

// A first-order corner and its time constant convert alike; 0 stands for "no limit" both ways.
double cornerOrTimeConstant(double value) {
    // The formula is its own inverse: 1000 Hz gives about 159 microseconds, and these give 1000 Hz
    // again.
    return value == 0.0 ? 0.0 : 1.0 / (2.0 * std::numbers::pi * value);
}

}  // namespace

PidShownGains showPidGains(const PidGains& gains, bool timeConstantForm) {
    if (timeConstantForm) {
        // P = 2, I = 10, D = 0.5 are shown as P = 2, Ti = 0.2, Td = 0.25.
        return {gains.p, gains.p / gains.i, gains.d / gains.p, gains.dLimitTimeConstant};
    }
    return {gains.p, gains.i, gains.d, cornerOrTimeConstant(gains.dLimitTimeConstant)};
}

std::optional<PidGains> storePidGains(const PidShownGains& shown, bool timeConstantForm) {
    if (!timeConstantForm) {
        return PidGains{shown.p, shown.i, shown.d, cornerOrTimeConstant(shown.dLimit)};
    }
    if (shown.p == 0.0 || shown.i == 0.0) {
        return std::nullopt;
    }
    return PidGains{shown.p, shown.p / shown.i, shown.d * shown.p, shown.dLimit};
}

}  // namespace kelvor::detail
