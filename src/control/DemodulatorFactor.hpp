#pragma once

#include <cstdint>

namespace kelvor::control {

constexpr int64_t kMinDemodulatorOrder = 1;
constexpr int64_t kMaxDemodulatorOrder = 8;

bool isDemodulatorOrder(int64_t order);
// The 3 dB bandwidth of `order` identical first-order stages times 2π times their time constant. Raises
// QOException "Illegal order for demodulator." for an order outside 1 to 8.
double demodulatorFactor3dB(int64_t order);
// The time constant of a 3 dB bandwidth and back: one formula serves both directions.
double convertTcBw3dB(int64_t order, double x);

}  // namespace kelvor::control
