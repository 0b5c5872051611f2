#pragma once

#include <cstdint>

namespace kelvor {

// The demodulator's low-pass filter of order 1 to 8: its time constant in seconds against its bandwidth
// in hertz. Each conversion is its own inverse; values at or below 0 count as 1e-15.
class DemodulatorFilter {
public:
    static constexpr int64_t kMinOrder = 1;
    static constexpr int64_t kMaxOrder = 8;

    // Raises QOAPIException "Illegal order for demodulator." outside 1 to 8.
    static double factor3dB(int64_t order);
    static double factorNEBW(int64_t order);

    static double convertTcBw3dB(int64_t order, double x);
    static double convertTcNEBW(int64_t order, double x);
};

}  // namespace kelvor
