/*
 * Converts between a demodulator's 3 dB bandwidth and its time constant, using a factor looked up
 * by filter order after a range check.
 */
#include "control/DemodulatorFactor.hpp"

#include <algorithm>
#include <array>

#include "base/Exception.hpp"
#include "control/Constants.hpp"

namespace kelvor::control {

namespace {

// Below this a bandwidth or time constant counts as this.
constexpr double kFloor = 1e-15;

// Entry n - 1 is sqrt(2^(1/n) - 1): order 2 gives sqrt(0.41421) = 0.643594. Raising
// kMaxDemodulatorOrder without adding values would leave zeros at the end.
constexpr std::array<double, kMaxDemodulatorOrder> kFactor3dB{1.0,
                                                              0.643594252905583,
                                                              0.509824528533959,
                                                              0.434979442046082,
                                                              0.385614256734674,
                                                              0.349945779099238,
                                                              0.322629065141088,
                                                              0.300845030979835};

}  // namespace

bool isDemodulatorOrder(int64_t order) {
    return order >= kMinDemodulatorOrder && order <= kMaxDemodulatorOrder;
}

double demodulatorFactor3dB(int64_t order) {
    if (!isDemodulatorOrder(order)) {
        BOOST_THROW_EXCEPTION(QOException("Illegal order for demodulator."));
    }
    return kFactor3dB[static_cast<std::size_t>(order - kMinDemodulatorOrder)];
}

// x and the result can be swapped in this equation: for order 1, 1 gives 0.159 and 0.159 gives 1.
// The floor keeps the divisor positive for zero or negative x.
double convertTcBw3dB(int64_t order, double x) {
    return demodulatorFactor3dB(order) / (std::max(x, kFloor) * 2.0 * pi);
}

}  // namespace kelvor::control
