#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvor {

// Differences of neighbouring samples as float; every read is inside the buffer.
template <class Sample>
float sampleAt(const std::vector<Sample>& samples, std::size_t k) {
    return static_cast<float>(samples[k]);
}

inline int signOf(float v) {
    return (v > 0.0F) - (v < 0.0F);
}

// The slope at the outer end of a shape-preserving cubic: a the outermost difference, b its neighbour.
inline float pchipEndSlope(float a, float b) {
    const float c = (3.0F * a - b) / 2.0F;
    if (signOf(c) != signOf(a)) {
        return 0.0F;
    }
    if (signOf(a) != signOf(b) && std::fabs(c) > std::fabs(3.0F * a)) {
        return 3.0F * a;
    }
    return c;
}

// The slope at an inner sample: the harmonic mean of the two differences when they agree in sign, else 0.
inline float pchipInnerSlope(float a, float b) {
    if (signOf(a) != signOf(b)) {
        return 0.0F;
    }
    return 2.0F / (1.0F / a + 1.0F / b);
}

// Output i is the straight line through the samples at position i + shift (shift in (-0.5, 0.5]), the
// two ends extended along the first and the last pair. A shift of 0 passes the samples through.
template <class Sample>
class LinearResampler {
public:
    LinearResampler(const std::vector<Sample>& source, float shift)
        : samples(source),
          t(shift),
          passThrough(shift == 0.0F || source.size() < 2),
          forward(shift > 0.0F),
          maxIndex(source.size() > 2 ? source.size() - 2 : 0) {}

    float next() {
        if (passThrough) {
            return sampleAt(samples, output++);
        }
        const float a = sampleAt(samples, k);
        const float b = sampleAt(samples, k + 1);
        const float v = (b - a) * t + a;
        if (forward) {
            if (++k > maxIndex) {
                k = maxIndex;
                t += 1.0F;
            }
        } else {
            t += 1.0F;
            forward = t > 0.0F;
        }
        ++output;
        return v;
    }

private:
    const std::vector<Sample>& samples;
    float t;
    bool passThrough;
    bool forward;
    std::size_t maxIndex;
    std::size_t k = 0;
    std::size_t output = 0;
};

// Output i is the piecewise cubic Hermite interpolant with shape-preserving slopes (PCHIP) at position
// i + shift, the ends extended along the first and the last segment. Fewer than three samples have no
// second difference to shape the slopes: they are resampled linearly.
template <class Sample>
class CubicResampler {
public:
    CubicResampler(const std::vector<Sample>& source, float shift)
        : samples(source),
          linear(source, shift),
          t(shift),
          passThrough(shift == 0.0F || source.size() < 2),
          useLinear(!passThrough && source.size() < 3),
          forward(shift > 0.0F),
          maxIndex(source.size() > 2 ? source.size() - 2 : 0) {
        if (passThrough || useLinear) {
            return;
        }
        d = sampleAt(samples, 1) - sampleAt(samples, 0);
        dNext = sampleAt(samples, 2) - sampleAt(samples, 1);
        mStart = pchipEndSlope(d, dNext);
        mEnd = pchipInnerSlope(d, dNext);
    }

    float next() {
        if (useLinear) {
            return linear.next();
        }
        if (passThrough) {
            return sampleAt(samples, output++);
        }
        const float v = (((mStart - 2.0F * d + mEnd) * t + (3.0F * d - 2.0F * mStart - mEnd)) * t + mStart) * t +
                        sampleAt(samples, k);
        if (forward) {
            advance();
        } else {
            t += 1.0F;
            forward = t > 0.0F;
        }
        ++output;
        return v;
    }

private:
    void advance() {
        if (k + 1 > maxIndex) {
            k = maxIndex;
            t += 1.0F;
            return;
        }
        ++k;
        mStart = mEnd;
        if (k < maxIndex) {
            d = dNext;
            dNext = sampleAt(samples, k + 2) - sampleAt(samples, k + 1);
            mEnd = pchipInnerSlope(d, dNext);
        } else {
            mEnd = pchipEndSlope(dNext, d);
            d = dNext;
        }
    }

    const std::vector<Sample>& samples;
    LinearResampler<Sample> linear;
    float t;
    bool passThrough;
    bool useLinear;
    bool forward;
    std::size_t maxIndex;
    std::size_t k = 0;
    std::size_t output = 0;
    float d = 0.0F;
    float dNext = 0.0F;
    float mStart = 0.0F;
    float mEnd = 0.0F;
};

}  // namespace kelvor
