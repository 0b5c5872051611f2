/*
 * Converts between degrees, seconds, samples and harmonics of a periodic wave, keeping no state
 * between calls. Unusable input gives a substitute range, NaN or no value instead of an exception.
 */
#include "figure/PwaViewMath.hpp"

#include <algorithm>
#include <cmath>

namespace kelvor::pwa {
namespace {

bool usableFrequency(double f) {
    return std::isfinite(f) && f > 0.0;
}

// The narrowest width taken: 360 / 1e-12 still fits 64 bits.
constexpr double kNarrowestWidth = 1e-12;
// Doubles below this convert to a signed 64-bit integer without overflow.
constexpr double kInt64Bound = 9.2e18;

}  // namespace

FftRange fftRange(double f, int64_t binCount, int64_t maxHarmonics) {
    if (!usableFrequency(f)) {
        return {};
    }
    const double a = static_cast<double>(std::max<int64_t>(maxHarmonics - 1, 1));
    // The second term is the last whole multiple of f within the limit. For f = 1e6 and 101
    // harmonics, a is 100 and highest 1e8; for f = 1e8 the limit wins with 9e8, so k is 9.
    const double highest = std::min(a * f, std::floor(kHighestFrequency / f) * f);
    // A frequency above 9e8 Hz leaves no harmonic below the limit.
    const double k = std::round(highest / f);
    const uint64_t half = binCount > 0 ? static_cast<uint64_t>(binCount / 2) : 0;
    uint64_t count = 1;
    if (k >= 1.0) {
        count = k >= static_cast<double>(half) ? half : static_cast<uint64_t>(k);
    }
    // Above the limit highest is 0, so f itself is returned; fewer than 2 bins make half 0, which
    // is raised to 1.
    return {highest > 0.0 ? highest : f, std::max<uint64_t>(count, 1)};
}

std::optional<int64_t> harmonicOfWidth(double widthDegrees) {
    if (!std::isfinite(widthDegrees) || widthDegrees <= 0.0) {
        return std::nullopt;
    }
    const double w = std::clamp(widthDegrees, kNarrowestWidth, kDegreesPerPeriod);
    return static_cast<int64_t>(kDegreesPerPeriod / w);
}

int64_t clampMaxFftHarmonics(int64_t requested, int64_t binCount) {
    // With 1024 bins a request of 600 becomes 512; with 3 bins any request becomes 2.
    return std::max<int64_t>(std::min<int64_t>(requested, binCount / 2), 2);
}

std::pair<double, double> timeRange(double shift, double width, double f) {
    if (!usableFrequency(f)) {
        return {0.0, 1.0};
    }
    const double start = shift / kDegreesPerPeriod / f;
    const double end = (shift + width) / kDegreesPerPeriod / f;
    if (!std::isfinite(start) || !std::isfinite(end) || start == end) {
        return {0.0, 1.0};
    }
    return {start, end};
}

double secondsOfDegrees(double degrees, double f) {
    if (!usableFrequency(f)) {
        return std::nan("");
    }
    return degrees / kDegreesPerPeriod / f;
}

std::optional<double> copiedWidth(double width, double currentWidth) {
    if (!std::isfinite(width)) {
        return std::nullopt;
    }
    double b = width;
    // The current width is exempt, so copying it again does not round it. 90.4 becomes 90, 0.6
    // stays, 450 becomes 90, -90 becomes 270 and 720 becomes 360.
    if (std::abs(b) > 1.0 && b != currentWidth) {
        b = std::round(b);
    }
    if (std::abs(b) > kDegreesPerPeriod) {
        b = std::fmod(b, kDegreesPerPeriod);
    }
    return b <= 0.0 ? b + kDegreesPerPeriod : b;
}

std::optional<int64_t> samplesOfSeconds(double seconds) {
    const double samples = std::floor(seconds * kSampleRate + 0.5);
    // Tested before the cast, because converting a double outside the integer's range is
    // undefined.
    if (!std::isfinite(samples) || std::abs(samples) >= kInt64Bound) {
        return std::nullopt;
    }
    return static_cast<int64_t>(samples);
}

double reducedPhase(double degrees) {
    if (degrees < 0.0 || degrees > kDegreesPerPeriod) {
        return std::fmod(degrees, kDegreesPerPeriod);
    }
    return degrees;
}

}  // namespace kelvor::pwa
