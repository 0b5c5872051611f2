/*
 * Smooths the trigger signal with a recursive filter that designs itself from the spacing of the
 * time stamps. A change of spacing or cut-off restarts a sample counter; that counter triggers the
 * design and then decides when outputs count as valid. Samples therefore have to arrive in time
 * order, one `step` each.
 */
#include "module/TriggerLowpassFilter.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "base/Logging.hpp"

namespace kelvor {

void LowpassCoefficients::setButterworth(double c) {
    // Written as a negation so that NaN is turned away too.
    if (!(c > 0.0)) {
        return;
    }
    samplesPerCutoff = static_cast<uint64_t>(1.0 / c);
    // For c = 0.5, k is 1 and d about 3.414, giving b0 = 0.293, b1 = 0.586, a1 = 0 and a2 = 0.172.
    // The gain for a constant input is 1.
    const double k = 1.0 / std::tan(std::numbers::pi * c / 2.0);
    const double d = k * std::numbers::sqrt2 + k * k + 1.0;
    b0 = 1.0 / d;
    b1 = 2.0 / d;
    b2 = 1.0 / d;
    a0 = 1.0;
    a1 = 2.0 * (1.0 - k * k) / d;
    a2 = (k * k - k * std::numbers::sqrt2 + 1.0) / d;
}

void TriggerLowpassFilter::restartHistoryAt(double v) {
    x2_ = x1_;
    x1_ = v;
    y2_ = y1_;
    y1_ = v;
}

bool TriggerLowpassFilter::step(double v, uint64_t t) {
    traceCounter_ = traceCounter_ + 1 == traceDecimation_ ? 0 : traceCounter_ + 1;
    const double bandwidth = *bandwidth_;
    if (bandwidth <= 0.0) {
        restartHistoryAt(v);
        // Forces a new design when the same cut-off returns after a spell at 0, which the
        // comparison with `lastBandwidth_` would not notice.
        sampleCounter_ = 0;
        return true;
    }
    if (bandwidth != lastBandwidth_) {
        sampleCounter_ = 0;
        lastBandwidth_ = bandwidth;
    }
    const auto dt = static_cast<int64_t>(t - lastTime_);
    lastTime_ = t;
    if (dt != interval_) {
        interval_ = dt;
        sampleCounter_ = 0;
        return false;
    }
    if (sampleCounter_ == designAt_) {
        design();
        ++sampleCounter_;
        restartHistoryAt(v);
        return false;
    }
    const bool valid = sampleCounter_ > settleSamples_;
    if (!valid) {
        ++sampleCounter_;
    }
    const double y = coefficients_.b0 * v + coefficients_.b1 * x1_ + coefficients_.b2 * x2_ -
                     coefficients_.a1 * y1_ - coefficients_.a2 * y2_;
    x2_ = x1_;
    x1_ = v;
    y2_ = y1_;
    y1_ = y;
    return valid;
}

void TriggerLowpassFilter::design() {
    const double bandwidth = *bandwidth_;
    if (!(bandwidth > 0.0)) {
        traceDecimation_ = 1;
        return;
    }
    // With 1024 ticks at 1/210e6 s and a bandwidth of 1000, c is about 0.00975: the filter settles
    // for 102 samples and traces one output in 25.
    double c = static_cast<double>(static_cast<uint64_t>(interval_)) * 2.0 * bandwidth * clockPeriod_;
    if (c >= kMaxNyquistFraction) {
        QO_LOG(logging::warning) << "Bandwidth should be smaller than the 0.8 * Nyquist frequency to avoid "
                                    "instabilities. Will clamp the value.";
        c = kMaxNyquistFraction;
    }
    coefficients_.setButterworth(c);
    settleSamples_ = std::max({designAt_, uint64_t{5}, coefficients_.samplesPerCutoff});
    // Equal time stamps give c = 0 and an infinite quotient; the cap keeps the cast to an integer
    // defined.
    const double decimation = 0.25 / c;
    constexpr auto kNoTrace = uint64_t{1} << 63;
    traceDecimation_ = decimation >= static_cast<double>(kNoTrace)
                           ? kNoTrace
                           : std::max<uint64_t>(1, static_cast<uint64_t>(decimation));
}

}  // namespace kelvor
