#pragma once

#include <cstdint>
#include <optional>
#include <utility>

namespace kelvor {

// The arithmetic of the PWA views that the output PWA tab and the boxcar tab share. A PWA wave's bins
// cover one period of its frequency f; the width of the analysed window is 360 / harmonic degrees. Every
// function here keeps values that are not finite away from integer conversions: a wave frequency of 0 is
// the value before the first wave.
namespace pwa {

inline constexpr double kDegreesPerPeriod = 360.0;
// The boxcar's sample rate.
inline constexpr double kSampleRate = 1.8e9;
// The highest harmonic drawn lies at or below this frequency.
inline constexpr double kHighestFrequency = 9e8;

// The spectrum views' x range: the highest frequency drawn and the highest harmonic.
struct FftRange {
    double maxFrequency = 1.0;
    uint64_t harmonicCount = 1;
};

// From the wave frequency f, its bin count and the user's maximum number of harmonics. Without a usable
// frequency (f <= 0 or not finite) the range is (0, 1) with harmonic 1.
FftRange fftRange(double f, int64_t binCount, int64_t maxHarmonics);

// The harmonic a window width in degrees asks for: 360 / width truncated, a width above 360 giving 1. A
// width that is not above 0 or not finite is refused.
std::optional<int64_t> harmonicOfWidth(double widthDegrees);

// The number of harmonics the spectrum views may show with a wave of binCount bins: at least 2, at most
// half the bins, the lower bound winning for waves of fewer than 4 bins, so one correction settles it.
int64_t clampMaxFftHarmonics(int64_t requested, int64_t binCount);

// The time view's x range of a window (shift, width in degrees) at frequency f; (0, 1) without a usable
// frequency.
std::pair<double, double> timeRange(double shift, double width, double f);

// Degrees to seconds at frequency f; NaN without a usable frequency.
double secondsOfDegrees(double degrees, double f);

// The width copied from a visible window of the plot: rounded to whole degrees when above 1 and not the
// current width, reduced to one period when beyond it, and a full period for a window that reduces to
// nothing; none for a window that is not finite.
std::optional<double> copiedWidth(double width, double currentWidth);

// The boxcar's sample count of a time: the integer part of seconds x 1.8e9 + 0.5; none for a time that is
// not finite or beyond 64 bits.
std::optional<int64_t> samplesOfSeconds(double seconds);

// The remainder of a phase divided by 360 when it lies outside [0, 360], the sign kept.
double reducedPhase(double degrees);

}  // namespace pwa
}  // namespace kelvor
