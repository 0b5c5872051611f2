#pragma once

#include <cstdint>

namespace kelvor::scopeFigureLimits {

// The record length in samples that the scope takes: a length the page gives in seconds is clamped here
// before it reaches the instrument.
inline constexpr int64_t kMinLength = 16;
inline constexpr int64_t kMaxLength = int64_t{1} << 20;
// Samples per shot of a KX2 scope, which has no length setting.
inline constexpr int64_t kKX2Length = 2048;
// The time-base exponent t of a sample interval of 2^t clock periods; others are not a time base.
inline constexpr int64_t kMaxTimeExponent = 16;
// The relative trigger level is a fraction of the input's full scale.
inline constexpr double kMaxRelativeLevel = 1.0;
// The relative hysteresis, in percent of the trigger source's range.
inline constexpr double kMaxHysteresisPercent = 100.0;
// The averaging weight: 1 shows every shot as it is.
inline constexpr int64_t kMinFilterWeight = 1;
inline constexpr int64_t kMaxFilterWeight = int64_t{1} << 16;
// Decades of amplitude a spectrum shows below the full scale: the 16-bit samples and the gain of a long
// transform put the noise floor of a shot about this far down.
inline constexpr double kSpectrumDecades = 7.0;

}  // namespace kelvor::scopeFigureLimits

namespace kelvor {

// Seconds between two scope samples: 2^exponent periods of the time base (at least 1e-15 s); 0 for an
// exponent outside 0..kMaxTimeExponent.
double scopeSampleInterval(double timeBase, int64_t exponent);

// The value axis of a scope: the full scale either side of zero for shots; for spectra the full scale
// (squared as power, per root hertz or per hertz of the resolution as density) at the top of a logarithmic
// axis over a fixed number of decades.
struct ScopeAmplitudeRange {
    double low;
    double high;
};
ScopeAmplitudeRange scopeAmplitudeRange(double fullScale, bool spectrum, bool power, bool density,
                                        double resolution);

}  // namespace kelvor
