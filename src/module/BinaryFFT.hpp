#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "client/QOSamples.hpp"
#include "module/FFTPlans.hpp"
#include "node/FFTWindow.hpp"

namespace kelvor {

struct CoreSpectrumWave;
struct QOEvent;

// The magnitude response of a demodulator's low-pass filter on a spectrum's bins, recomputed only when
// time constant, order, bin width or bin count change.
class DemodFilterResponse {
public:
    void update(double timeconstant, int32_t order, double df, uint64_t count);
    // Gain at bin k, 1 at k = 0.
    double operator[](uint64_t k) const { return gains_[k]; }

private:
    double timeconstant_ = 0.0;
    int32_t order_ = 1;
    double df_ = 1.0;
    uint64_t count_ = 1;
    std::vector<double> gains_;
};

// Spectra of one demodulator's sample stream: preview transforms of 16, 32, ... samples while the ring of
// 2^bit samples fills, then full-length transforms whenever (1 - overlap) of the ring is new. The intake
// (addSamples, isReady, loadTransform, restart) belongs to one thread. Between loadTransform and the end
// of prepareNextLength another thread may run the transform, fill and prepare: it uses only what
// loadTransform took, so the intake goes on meanwhile, except for another loadTransform and the filter
// setters.
class BinaryFFT {
public:
    // Modes: 0 x + iy, 1 R, 2 theta, 3 frequency, 4 frequency deviation.
    BinaryFFT(uint64_t bit, int64_t mode, bool absolute, double overlap, uint64_t demodIndex, double timeconstant,
              int32_t order, double timeBase, int32_t window);

    // A gap or overlap in the time stamps restarts the acquisition before this batch is stored.
    void addSamples(const QOEvent& event);
    void addSamples(const QODemodSample* samples, std::size_t count);
    // Whether a transform is due; fixes its length. Never due while the sample spacing is unknown.
    bool isReady();
    // loadTransform, then executeTransform.
    bool doFFT();
    // Windows the ring into the transform's input and takes what the spectrum's header needs. Raises
    // "Illegal mode setting for zoom FFT." or "Unknown FFT window function."; false when FFTW gave no plan.
    bool loadTransform();
    // Runs the loaded transform; false when none was loaded.
    bool executeTransform();
    // Writes the last transform's spectrum; false, the wave untouched, when no transform was run.
    bool fillSpectrum(CoreSpectrumWave& wave);
    // After a preview, on the thread that transformed it: the plan and window of the next length, so that
    // loading that one costs the intake no fresh buffers, plan or window.
    void prepareNextLength();
    // Back to an empty ring and 16-point previews (a gap, or a filter setting changed).
    void restart();

    // Points of a spectrum of a transform of that length: mode 0 leaves out the Nyquist bin of the n
    // bins, the other modes have n / 2 + 1.
    static uint64_t spectrumPoints(int64_t mode, uint64_t length) {
        return mode == 0 ? length - 1 : length / 2 + 1;
    }

    uint64_t length() const { return n_; }
    uint64_t bit() const { return bit_; }
    bool fullLength() const { return fullLength_; }
    void setTimeConstant(double timeconstant) { timeconstant_ = timeconstant; }
    void setOrder(int32_t order) { order_ = order; }
    // What one full-length transform costs in wall time: the next one waits until at least this much data
    // time arrived, so that a fast stream drops transforms instead of queueing behind them.
    void setTransformCost(double seconds) { transformCost_ = seconds; }

private:
    // Calls visit(i, sample) for the n transform inputs: positions p to n - 1, then 0 onwards (0 to n - 1
    // when p >= n), so that the oldest sample comes first once the ring wrapped.
    template <typename Visit>
    void forEachInRingOrder(Visit visit) const {
        std::size_t position = p_ < n_ ? p_ : 0;
        for (uint64_t i = 0; i < n_; ++i) {
            visit(i, buffer_[position]);
            if (++position == n_) {
                position = 0;
            }
        }
    }
    void prepareWindow(uint64_t length);
    // Modes 2 and 4: the unwrapped phase less its straight line from first to last value, windowed.
    void loadPhase();
    void fillTwoSided(CoreSpectrumWave& wave, double offset);
    void fillOneSided(CoreSpectrumWave& wave, double offset, bool deviation);

    const uint64_t bit_;
    const int64_t mode_;
    const bool absolute_;
    const double overlap_;
    double timeconstant_;
    int32_t order_;
    const double timeBase_;
    const int32_t window_;
    const uint64_t fullSize_;

    FFTWComplexToComplex complexPlan_;
    FFTWRealToComplex realPlan_;
    std::vector<std::complex<double>> buffer_;
    uint64_t p_ = 0;

    uint64_t dt_ = 0;
    bool spacingKnown_ = false;
    uint64_t lastTimestamp_ = 0;
    double lastFrequency_ = 0.0;

    uint64_t e_ = 4;
    uint64_t n_ = 0;
    uint64_t sinceFull_ = 0;
    bool newData_ = false;
    bool fullLength_ = false;
    double transformCost_ = 0.0;

    // What the loaded transform's spectrum shows of the stream and the filter at the time of loading.
    struct LoadedStream {
        uint64_t length = 0;
        bool fullLength = false;
        uint64_t dt = 0;
        uint64_t lastTimestamp = 0;
        double lastFrequency = 0.0;
        double timeconstant = 0.0;
        int32_t order = 1;
    };
    LoadedStream loaded_;
    // The last transform: loaded, made at all, its mode, bin width, scale and the window's noise bandwidth.
    bool loadedInput_ = false;
    bool transformed_ = false;
    int64_t modeInForce_ = 0;
    double df_ = 0.0;
    double scale_ = 1.0;
    double nenbw_ = 1.0;
    // The window of length windowLength_ and its weights. Weights are kept for every length made: each
    // restart after a gap in the stream runs through all preview lengths again.
    std::unique_ptr<FFTWindow> windowShape_;
    std::array<std::vector<double>, 64> weightsByExponent_;
    const std::vector<double>* weights_ = nullptr;
    uint64_t windowLength_ = 0;
    std::vector<double> phase_;
    DemodFilterResponse filter_;
};

}  // namespace kelvor
