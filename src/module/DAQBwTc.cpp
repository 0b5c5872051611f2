/*
 * Converts a demodulator filter's time constant to bandwidths and settling times, and time
 * constants to the register codes an instrument can hold. The filter methods check the order
 * through rowOf before they use a table or a control formula. The code methods rest on the
 * family's clock and divisor, which the constructor sets before it derives the limits that
 * tcToCode clamps to and branches on.
 */
#include "module/DAQBwTc.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "client/QOAPIException.hpp"
#include "control/DemodulatorFactor.hpp"

namespace kelvor {

namespace {

// Keeps zero and negative arguments out of divisions and logarithms; as an inaccuracy it gives
// -ln(1e-15), about 34.5, beyond the last breakpoint.
constexpr double kFloor = 1e-15;
constexpr int64_t kOrders = 8;

// As tabulated: orders 5 to 8 differ from the ideal RC cascade in the sixth digit.
constexpr std::array<double, kOrders> kFactorNEBW{1.570796326794897,
                                                  0.785398163397448,
                                                  0.589048622548086,
                                                  0.490873852123405,
                                                  0.429512264413489,
                                                  0.386562922927733,
                                                  0.354349660176354,
                                                  0.329039104803442};

// Settling time in time constants against -ln(inaccuracy), one row per order.
constexpr std::array<double, 8> kBreakpoints{0.5, 1, 2, 4, 8, 16, 20, 30};
constexpr std::array<std::array<double, 8>, kOrders> kSettling{{
    {0.5, 1, 2, 4, 8, 16, 20, 30},
    {1.358, 2.147, 3.505, 5.937, 10.44, 19.0, 23.19, 33.5},
    {2.261, 3.259, 4.878, 7.631, 12.52, 21.54, 25.89, 36.58},
    {3.182, 4.352, 6.187, 9.208, 14.43, 23.85, 28.35, 39.31},
    {4.114, 5.434, 7.457, 10.71, 16.23, 26.02, 30.65, 41.7},
    {5.054, 6.509, 8.698, 12.17, 17.95, 28.08, 32.83, 44.34},
    {5.999, 7.576, 9.919, 13.58, 19.62, 30.05, 34.92, 46.77},
    {6.948, 8.639, 11.12, 14.97, 21.24, 31.97, 36.95, 48.85},
}};

std::size_t rowOf(int64_t order) {
    if (order < 1 || order > kOrders) {
        BOOST_THROW_EXCEPTION(QOAPIException("Illegal order for demodulator."));
    }
    return static_cast<std::size_t>(order - 1);
}

constexpr uint32_t kCoarseFlag = 0x20000;
constexpr uint32_t kMaxMantissa = 0x1ffff;
constexpr uint32_t kSwitchCode = 0x1001;
constexpr float kCoarseScale = 262144.0F;
constexpr float kFineScale = 1073741824.0F;

struct FamilyClock {
    float clock;
    uint32_t divisor;
};

FamilyClock clockOf(DeviceFamily_enum family) {
    switch (family) {
        case DEVICE_FAMILY_KX2:
            return {210e6F, 114};
        case DEVICE_FAMILY_JXR:
            return {1.8e9F, 128};
        case DEVICE_FAMILY_RQ:
            return {60e6F, 14};
    }
    BOOST_THROW_EXCEPTION(QOAPIException("Unknown device family."));
}

uint32_t truncateToCode(double value) {
    // Written as a negated test so that NaN also yields 0 instead of reaching the cast.
    if (!(value > 0.0)) {
        return 0;
    }
    return value >= static_cast<double>(kMaxMantissa) ? kMaxMantissa : static_cast<uint32_t>(value);
}

}  // namespace

double DemodulatorFilter::factor3dB() const {
    // Called only for its order check; the row is not used.
    rowOf(order_);
    return control::demodulatorFactor3dB(order_);
}

double DemodulatorFilter::factorNEBW() const {
    return kFactorNEBW[rowOf(order_)];
}

double DemodulatorFilter::convertTcBw3dB(double x) const {
    rowOf(order_);
    return control::convertTcBw3dB(order_, x);
}

double DemodulatorFilter::convertTcNEBW(double x) const {
    return factorNEBW() / (std::max(x, kFloor) * 2.0 * std::numbers::pi);
}

double DemodulatorFilter::bw3dBToNEBW(double bw) const {
    const double nebw = factorNEBW();
    return (nebw * bw) / factor3dB();
}

double DemodulatorFilter::settlingTimeInTc(double inaccuracy) const {
    const auto& row = kSettling[rowOf(order_)];
    // Order 2 and an inaccuracy of 0.01 give y = 4.605, between breakpoints 4 and 8: t = 0.849,
    // and the result is 6.62 time constants. Outside the breakpoints the end entries are returned,
    // not extrapolated.
    const double y = -std::log(std::max(inaccuracy, kFloor));
    const auto u = static_cast<std::size_t>(std::upper_bound(kBreakpoints.begin(), kBreakpoints.end(), y) -
                                            kBreakpoints.begin());
    if (u == kBreakpoints.size()) {
        return row.back();
    }
    if (u == 0) {
        return row.front();
    }
    const std::size_t l = u - 1;
    const double t = (y - kBreakpoints[u]) / (kBreakpoints[l] - kBreakpoints[u]);
    return (row[l] - row[u]) * t + row[u];
}

HwTimeConstant::HwTimeConstant(DeviceFamily_enum family) {
    const FamilyClock clock = clockOf(family);
    clock_ = clock.clock;
    divisor_ = clock.divisor;
    // codeToTc reads clock_ and divisor_, so both are set first. A larger alpha means a shorter
    // time constant: the full coarse mantissa gives the minimum, fine code 1 the maximum.
    tcMin_ = codeToTc(kCoarseFlag | kMaxMantissa);
    tcSwitch_ = codeToTc(kSwitchCode);
    tcMax_ = codeToTc(1);
}

double HwTimeConstant::codeToTc(uint32_t code) const {
    const auto mantissa = static_cast<double>(code & ~kCoarseFlag);
    // One coarse step is 4096 fine steps. A zero mantissa would make alpha 0 and divide by log(1)
    // = 0; tcToCode does not return one.
    const double alpha = (code & kCoarseFlag) != 0 ? mantissa * 0x1p-18 : mantissa * 0x1p-30;
    // The instrument's ratio is single precision.
    const auto ratio = static_cast<double>(clock_ / static_cast<float>(divisor_));
    return -1.0 / std::log(1.0 - alpha) / ratio;
}

// Inverts codeToTc: q is the alpha wanted. Truncating it gives lo, the code with the longer time
// constant, and its successor hi the shorter one; the nearer in time wins, lo on a tie.
uint32_t HwTimeConstant::tcToCode(double tc) const {
    double a = tc;
    if (!(tc >= tcMin_)) {
        a = tcMin_;
    } else if (tc > tcMax_) {
        a = tcMax_;
    }
    const double q = 1.0 - std::exp(-static_cast<double>(divisor_) / (static_cast<double>(clock_) * a));
    uint32_t lo = 0;
    uint32_t hi = 0;
    if (a >= tcSwitch_) {
        lo = truncateToCode(static_cast<double>(kFineScale) * q);
        hi = lo < kMaxMantissa - 1 ? lo + 1 : lo;
    } else {
        const uint32_t k = truncateToCode(static_cast<double>(kCoarseScale) * q);
        hi = (k < kMaxMantissa - 1 ? k + 1 : k) | kCoarseFlag;
        // Coarse 1 has the alpha of fine code 4096, on the far side of tcSwitch_; fine code 4097
        // stands in for it.
        lo = k == 1 ? kSwitchCode : (k | kCoarseFlag);
    }
    lo = lo == 0 ? 1 : lo;
    hi = hi == 0 ? 1 : hi;
    const double belowHi = a - codeToTc(hi);
    const double aboveLo = codeToTc(lo) - a;
    return aboveLo > belowHi ? hi : lo;
}

}  // namespace kelvor
