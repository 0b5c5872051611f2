/*
 * Turns a stream of demodulator samples into spectra, using FFTW plans and a ring of 2^bit
 * samples. addSamples fills the ring, isReady decides whether a transform is due and how long it
 * is, loadTransform windows the samples into the plan's input, executeTransform runs it and
 * fillSpectrum writes the result into a wave. The calls need that order, since each step reads
 * members the one before has set. loadTransform copies the stream's state into loaded_ and the
 * later steps work from that copy, so new samples can arrive meanwhile. A break in the time stamps
 * starts again from short previews.
 */
#include "module/BinaryFFT.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include "base/Exception.hpp"
#include "client/QOAPIException.hpp"
#include "client/QOEvent.hpp"
#include "module/DAQBwTc.hpp"
#include "node/ZoomFFTWave.hpp"

namespace kelvor {

namespace {

// sqrt(re^2 + im^2): std::abs guards against overflow at several times the cost, which 2^20 points feel.
double magnitude(std::complex<double> value) {
    return std::sqrt(value.real() * value.real() + value.imag() * value.imag());
}

// The five signals of a spectrum, written one point at a time.
class SpectrumSignals {
public:
    // The references point into the wave, so it must outlive this object and be resized before the
    // first point is written: the indexing is unchecked.
    explicit SpectrumSignals(CoreSpectrumWave& wave)
        : grid_(wave.getSignal("grid")),
          gain_(wave.getSignal("filter")),
          x_(wave.getSignal("x")),
          y_(wave.getSignal("y")),
          r_(wave.getSignal("r")) {}

    void operator()(uint64_t point, std::complex<double> value, double frequency, double filterGain) {
        x_[point] = value.real();
        y_[point] = value.imag();
        r_[point] = magnitude(value);
        grid_[point] = frequency;
        gain_[point] = filterGain;
    }

private:
    std::vector<double>& grid_;
    std::vector<double>& gain_;
    std::vector<double>& x_;
    std::vector<double>& y_;
    std::vector<double>& r_;
};

}  // namespace

void DemodFilterResponse::update(double timeconstant, int32_t order, double df, uint64_t count) {
    // The size test forces the first computation, because count_ starts at 1 while gains_ is still
    // empty.
    if (timeconstant == timeconstant_ && order == order_ && df == df_ && count == count_ &&
        gains_.size() == count) {
        return;
    }
    timeconstant_ = timeconstant;
    order_ = order;
    df_ = df;
    count_ = count;
    gains_.resize(count);
    for (uint64_t k = 0; k < count; ++k) {
        const double omegaTau = 2.0 * std::numbers::pi * static_cast<double>(k) * df * timeconstant;
        // Treats the filter as `order` equal first-order low-passes in series. With omegaTau = 1
        // and order 4 the gain is 2^-2 = 0.25.
        gains_[k] = k == 0 ? 1.0 : std::pow(1.0 + omegaTau * omegaTau, -0.5 * order);
    }
}

// `bit` must be below 64 for the shift to be defined; 10 gives a ring of 1024 samples. The ring's
// memory is reserved only when the first samples arrive.
BinaryFFT::BinaryFFT(uint64_t bit, int64_t mode, bool absolute, double overlap, uint64_t /*demodIndex*/,
                     double timeconstant, int32_t order, double timeBase, int32_t window)
    : bit_(bit),
      mode_(mode),
      absolute_(absolute),
      overlap_(overlap),
      timeconstant_(timeconstant),
      order_(order),
      timeBase_(timeBase),
      window_(window),
      fullSize_(uint64_t{1} << bit) {}

// Leaves loaded_ and the plans alone, so a transform that is already loaded can still be finished.
// Clearing the buffer keeps its capacity, so refilling it allocates nothing.
void BinaryFFT::restart() {
    buffer_.clear();
    p_ = 0;
    dt_ = 0;
    spacingKnown_ = false;
    lastTimestamp_ = 0;
    e_ = 4;
    sinceFull_ = 0;
    newData_ = false;
    fullLength_ = false;
}

void BinaryFFT::addSamples(const QOEvent& event) {
    // The event's data area is not aligned for the sample type: copy the samples out one by one.
    constexpr std::size_t kBatch = 256;
    QODemodSample batch[kBatch];
    for (std::size_t first = 0; first < event.count; first += kBatch) {
        // The last batch may be shorter: 600 samples pass as 256, 256 and 88.
        const std::size_t count = std::min<std::size_t>(kBatch, event.count - first);
        std::memcpy(batch, event.data + first * sizeof(QODemodSample), count * sizeof(QODemodSample));
        addSamples(batch, count);
    }
}

void BinaryFFT::addSamples(const QODemodSample* samples, std::size_t count) {
    if (count == 0) {
        return;
    }
    const uint64_t first = samples[0].timeStamp;
    const uint64_t last = samples[count - 1].timeStamp;
    // With dt_ 10 and a last stamp of 1000, a batch of 4 must end at 1040. Stamps that run
    // backwards wrap around in the unsigned subtraction and so fail the test too.
    if (spacingKnown_ && lastTimestamp_ != 0 && last - lastTimestamp_ != count * dt_) {
        restart();
    }
    if (!spacingKnown_) {
        // A last stamp of 0 stands for no sample yet. A first batch of one sample therefore leaves
        // the spacing open, and the next batch supplies it from the difference to that sample.
        if (lastTimestamp_ != 0) {
            dt_ = first - lastTimestamp_;
        } else if (count > 1) {
            dt_ = samples[1].timeStamp - first;
        }
        spacingKnown_ = dt_ != 0;
    }
    if (buffer_.capacity() < fullSize_) {
        buffer_.reserve(fullSize_);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const QODemodSample& sample = samples[i];
        const std::complex<double> value =
            mode_ == 3 ? std::complex<double>(sample.frequency, 0.0) : std::complex<double>(sample.x, sample.y);
        if (buffer_.size() < fullSize_) {
            buffer_.push_back(value);
        } else {
            // Once the ring is full, p_ marks the oldest sample, which is the next to be replaced.
            // In a ring of 4 the fifth sample lands in slot 0 and p_ becomes 1, so the order by
            // age is 1, 2, 3, 0.
            buffer_[p_] = value;
            p_ = p_ + 1 == fullSize_ ? 0 : p_ + 1;
        }
    }
    sinceFull_ += count;
    lastTimestamp_ = last;
    lastFrequency_ = samples[count - 1].frequency;
    newData_ = spacingKnown_;
}

// A true answer changes state: it moves on to the next preview length or resets the count of new
// samples. The caller should transform after each one, or that spectrum is lost.
bool BinaryFFT::isReady() {
    // Without a spacing there is no bin width to put on a spectrum.
    if (!spacingKnown_) {
        fullLength_ = false;
        return false;
    }
    const uint64_t length = uint64_t{1} << e_;
    if (e_ < bit_) {
        fullLength_ = false;
        // Each preview length comes due once per acquisition, and e_ climbs until it reaches bit_,
        // where the full-length rule below takes over.
        if (buffer_.size() >= length) {
            n_ = length;
            ++e_;
            return true;
        }
        return false;
    }
    n_ = length;
    const double dataTime = static_cast<double>(sinceFull_) * static_cast<double>(dt_) * timeBase_;
    // With 1024 samples and an overlap of 0.75, at least 256 new samples are needed. The previews
    // do not reset sinceFull_, so they do not delay the first full transform.
    if (newData_ && buffer_.size() >= length &&
        static_cast<double>(sinceFull_) >= (1.0 - overlap_) * static_cast<double>(fullSize_) &&
        dataTime >= transformCost_) {
        fullLength_ = true;
        sinceFull_ = 0;
        return true;
    }
    fullLength_ = false;
    return false;
}

void BinaryFFT::prepareWindow(uint64_t length) {
    if (windowLength_ == length && windowShape_) {
        return;
    }
    windowShape_ = createFFTWindow(window_, length);
    // The slot is the exponent of the power of two, so 1024 uses slot 10. The array never moves
    // its vectors, which keeps weights_ valid.
    std::vector<double>& weights = weightsByExponent_[static_cast<std::size_t>(std::countr_zero(length))];
    if (weights.size() != length) {
        weights.resize(length);
        for (uint64_t i = 0; i < length; ++i) {
            weights[i] = windowShape_->value(i);
        }
    }
    weights_ = &weights;
    windowLength_ = length;
}

void BinaryFFT::prepareNextLength() {
    const uint64_t next = loaded_.length * 2;
    // loaded_ is filled even when loadTransform rejects the mode, so the mode is tested here again
    // before a plan is chosen.
    if (loaded_.fullLength || loaded_.length == 0 || next > fullSize_ || mode_ < 0 || mode_ > 4) {
        return;
    }
    (mode_ == 0 ? static_cast<FFTWBase&>(complexPlan_) : realPlan_).setSize(next);
    prepareWindow(next);
}

void BinaryFFT::loadPhase() {
    phase_.resize(n_);
    double offset = 0.0;
    double previous = 0.0;
    forEachInRingOrder([&](uint64_t i, std::complex<double> s) {
        // atan2 jumps by 2 pi where the phase crosses its limit. Going from 3.0 to -3.0 is a step
        // of -6, so offset grows by 2 pi and the second value becomes about 3.28.
        const double raw = std::atan2(s.imag(), s.real());
        if (i > 0) {
            if (raw - previous < -std::numbers::pi) {
                offset += 2.0 * std::numbers::pi;
            } else if (raw - previous > std::numbers::pi) {
                offset -= 2.0 * std::numbers::pi;
            }
        }
        previous = raw;
        phase_[i] = raw + offset;
    });
    // Taking off the line brings both ends to zero. A steady ramp would otherwise leave a jump
    // between the end and the start of the block and smear over the bins.
    const double first = phase_[0];
    const double slope = n_ > 1 ? (phase_[n_ - 1] - first) / static_cast<double>(n_ - 1) : 0.0;
    for (uint64_t i = 0; i < n_; ++i) {
        realPlan_.input[i] = (*weights_)[i] * (phase_[i] - static_cast<double>(i) * slope - first);
    }
}

bool BinaryFFT::doFFT() {
    return loadTransform() && executeTransform();
}

bool BinaryFFT::loadTransform() {
    // Cleared first, so that after a failed load neither executeTransform nor fillSpectrum works
    // with older data.
    transformed_ = false;
    loadedInput_ = false;
    loaded_ = {n_, fullLength_, dt_, lastTimestamp_, lastFrequency_, timeconstant_, order_};
    // dt_ must not be zero here, which isReady ensures. 1000 samples spaced 1 ms apart would give
    // bins of 1 Hz.
    df_ = 1.0 / (static_cast<double>(n_) * timeBase_ * static_cast<double>(dt_));
    modeInForce_ = mode_;
    prepareWindow(n_);
    // Undoes both the window's mean weight and the factor n that FFTW's unnormalised sum brings
    // in.
    scale_ = 1.0 / (windowShape_->coherentGain() * static_cast<double>(n_));
    nenbw_ = windowShape_->noiseBandwidth();
    if (mode_ < 0 || mode_ > 4) {
        BOOST_THROW_EXCEPTION(QOAPIException("Illegal mode setting for zoom FFT."));
    }
    FFTWBase& plan = mode_ == 0 ? static_cast<FFTWBase&>(complexPlan_) : realPlan_;
    plan.setSize(n_);
    newData_ = false;
    if (plan.size() != n_) {
        return false;
    }
    switch (mode_) {
        case 0:
            forEachInRingOrder([this](uint64_t i, std::complex<double> s) { complexPlan_.input[i] = (*weights_)[i] * s; });
            break;
        case 1:
            forEachInRingOrder([this](uint64_t i, std::complex<double> s) { realPlan_.input[i] = (*weights_)[i] * magnitude(s); });
            break;
        case 3:
            forEachInRingOrder([this](uint64_t i, std::complex<double> s) { realPlan_.input[i] = (*weights_)[i] * s.real(); });
            break;
        default:
            loadPhase();
            break;
    }
    loadedInput_ = true;
    return true;
}

bool BinaryFFT::executeTransform() {
    if (!loadedInput_) {
        return false;
    }
    // One load serves one run; a second call without a new load returns false.
    loadedInput_ = false;
    transformed_ = (modeInForce_ == 0 ? static_cast<FFTWBase&>(complexPlan_) : realPlan_).execute();
    return transformed_;
}

bool BinaryFFT::fillSpectrum(CoreSpectrumWave& wave) {
    if (!transformed_) {
        return false;
    }
    if (wave.doubleSignals.empty()) {
        // A placeholder element: give it the spectrum's signals.
        wave = CoreSpectrumWave(CoreSpectrumWave::SPECTRUM_RESULT_DEFAULT, 0);
    }
    const double offset = absolute_ ? loaded_.lastFrequency : 0.0;
    if (modeInForce_ == 0) {
        fillTwoSided(wave, offset);
    } else {
        fillOneSided(wave, offset, modeInForce_ == 4);
    }
    const uint64_t n = loaded_.length;
    // Must equal the bin count the fill method gave filter_, because h - 1 below picks its last
    // gain.
    const uint64_t h = modeInForce_ == 0 ? n / 2 : n / 2 + 1;
    wave.flags = static_cast<uint8_t>((loaded_.fullLength ? 8 : 0) + (absolute_ ? 4 : 0));
    wave.sampleformat = CoreSpectrumWave::SPECTRUM_RESULT_DEFAULT;
    wave.spectrummode = static_cast<uint8_t>(modeInForce_);
    wave.window = static_cast<uint8_t>(window_);
    wave.bandwidth = DemodulatorFilter(loaded_.order).convertTcNEBW(loaded_.timeconstant);
    wave.rate = loaded_.dt != 0 ? 1.0 / (static_cast<double>(loaded_.dt) * timeBase_) : 0.0;
    wave.center = loaded_.lastFrequency;
    wave.resolution = df_;
    // Attenuation in dB at the highest bin, so a gain of 0.5 there gives about 6 dB. filter_ is
    // current only after the fill above.
    wave.aliasingreject = h == 0 ? 0.0 : -20.0 * std::log10(filter_[h - 1]);
    wave.nenbw = nenbw_;
    wave.overlap = overlap_;
    wave.timestamp = loaded_.lastTimestamp;
    return true;
}

void BinaryFFT::fillTwoSided(CoreSpectrumWave& wave, double offset) {
    const uint64_t n = loaded_.length;
    const uint64_t h = n / 2;
    wave.resize(spectrumPoints(0, n));
    SpectrumSignals put(wave);
    filter_.update(loaded_.timeconstant, loaded_.order, df_, h);
    const auto& out = complexPlan_.output;
    // Negative frequencies first; the Nyquist bin n/2 has no partner and is left out.
    for (uint64_t j = 0; j + 1 < h; ++j) {
        // For n = 16, h is 8: j runs from 0 to 6 and takes out[9] to out[15] at -7 to -1 bin
        // widths. The loop below adds bins 0 to 7 at points 7 to 14, 15 points in all.
        put(j, out[h + 1 + j] * scale_, (static_cast<double>(j) - static_cast<double>(h) + 1.0) * df_ + offset,
            filter_[h - j - 1]);
    }
    for (uint64_t k = 0; k < h; ++k) {
        put(h - 1 + k, out[k] * scale_, static_cast<double>(k) * df_ + offset, filter_[k]);
    }
}

void BinaryFFT::fillOneSided(CoreSpectrumWave& wave, double offset, bool deviation) {
    const uint64_t h = spectrumPoints(modeInForce_, loaded_.length);
    wave.resize(h);
    SpectrumSignals put(wave);
    filter_.update(loaded_.timeconstant, loaded_.order, df_, h);
    const auto& out = realPlan_.output;
    for (uint64_t k = 0; k < h; ++k) {
        // One-sided amplitude; the deviation spectrum turns phase into Hz (j 2 pi f phi / 2 pi).
        double factor = (k == 0 ? 1.0 : 2.0) * scale_;
        if (deviation) {
            // With a bin width of 2 Hz, bin 3 is multiplied by 6 and bin 0 by 0, so a constant
            // phase adds nothing.
            factor *= static_cast<double>(k) * df_;
        }
        put(k, out[k] * factor, static_cast<double>(k) * df_ + offset, filter_[k]);
    }
}

}  // namespace kelvor
