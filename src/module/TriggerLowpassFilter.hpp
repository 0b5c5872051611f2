#pragma once

#include <cstdint>

namespace kelvor {

// A second-order Butterworth low-pass by the bilinear transform.
struct LowpassCoefficients {
    // c: the cut-off as a fraction of the Nyquist frequency; nothing changes unless c > 0.
    void setButterworth(double c);

    uint64_t samplesPerCutoff = 0;
    double b0 = 0.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a0 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
};

// The trigger signal's low-pass filter. It learns the sample interval from the time stamps, designs itself
// a few samples after each (re)start and calls its output valid only once it has settled. The cut-off is
// read live from the trigger's settings; 0 or less passes every sample unfiltered.
class TriggerLowpassFilter {
public:
    TriggerLowpassFilter(double clockPeriod, const double* bandwidth)
        : clockPeriod_(clockPeriod), bandwidth_(bandwidth) {}

    // v at time stamp t (ticks); true when the new output `y1` is valid.
    bool step(double v, uint64_t t);

    double y1() const { return y1_; }
    // 0 for the outputs that go into the decimated trace.
    uint64_t traceCounter() const { return traceCounter_; }
    const LowpassCoefficients& coefficients() const { return coefficients_; }
    uint64_t settleSamples() const { return settleSamples_; }
    uint64_t traceDecimation() const { return traceDecimation_; }

    static constexpr double kMaxNyquistFraction = 0.8;

private:
    void design();
    void restartHistoryAt(double v);

    double clockPeriod_;
    uint64_t designAt_ = 3;
    uint64_t settleSamples_ = 3;
    uint64_t sampleCounter_ = 0;
    uint64_t lastTime_ = 0;
    int64_t interval_ = 1;
    double lastBandwidth_ = 0.0;
    uint64_t traceDecimation_ = 1;
    uint64_t traceCounter_ = 0;
    LowpassCoefficients coefficients_;
    double x1_ = 0.0;
    double x2_ = 0.0;
    double y1_ = 0.0;
    double y2_ = 0.0;
    const double* bandwidth_;
};

}  // namespace kelvor
