#pragma once

#include <cstdint>

#include "base/DeviceFamily.hpp"

namespace kelvor {

// A demodulator low-pass filter of `order` identical first-order stages, spoken of as a time constant,
// a 3 dB bandwidth or a noise-equivalent bandwidth (NEBW). Bandwidths in Hz, time constants in s.
// Orders outside 1 to 8 raise QOAPIException "Illegal order for demodulator.".
class DemodulatorFilter {
public:
    explicit DemodulatorFilter(int64_t order) : order_(order) {}

    double factor3dB() const;
    double factorNEBW() const;
    // Time constant to 3 dB bandwidth and back: the same formula serves both directions.
    double convertTcBw3dB(double x) const;
    double convertTcNEBW(double x) const;
    double bw3dBToNEBW(double bw) const;
    // Time constants until the step response is within `inaccuracy` of its end value.
    double settlingTimeInTc(double inaccuracy) const;

private:
    int64_t order_;
};

// The time constants one instrument family can realise: 18-bit register codes, bit 17 the coarse flag.
// Raises QOAPIException "Unknown device family." for a family it does not know.
class HwTimeConstant {
public:
    explicit HwTimeConstant(DeviceFamily_enum family);

    double codeToTc(uint32_t code) const;
    // The code whose time constant lies nearest, within the code range.
    uint32_t tcToCode(double tc) const;
    // The time constant the instrument applies when asked for `tc`.
    double round(double tc) const { return codeToTc(tcToCode(tc)); }

    double tcMin() const { return tcMin_; }
    double tcSwitch() const { return tcSwitch_; }
    double tcMax() const { return tcMax_; }

private:
    float clock_;
    uint32_t divisor_;
    double tcMin_ = 0.0;
    double tcSwitch_ = 0.0;
    double tcMax_ = 0.0;
};

}  // namespace kelvor
