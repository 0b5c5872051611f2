/*
 * Checks the zoom FFT that turns a stream of demodulator samples into spectra. Samples enter by
 * addSamples(), isReady() tells when a transform is due, doFFT() computes it and fillSpectrum()
 * copies the result into a wave with its header. Lengths start at a 16-point preview and double up
 * to the full length, and a gap in the time stamps begins this again. The tests compare spectra
 * with an external Python script, a known tone and a second instance, and check when transforms
 * fall due.
 */
#include "module/BinaryFFT.hpp"
#include "support/CheckoutPaths.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "base/TempFolder.hpp"
#include "client/QOAPIException.hpp"
#include "module/DAQBwTc.hpp"
#include "node/ZoomFFTWave.hpp"

namespace kelvor {
namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

constexpr double kTimeBase = 1.0 / 210e6;
constexpr uint64_t kSpacing = 1000;  // ticks: 210 kSa/s

// Samples of an amplitude- and phase-modulated phasor whose phase wraps every few samples, and a
// demodulation frequency that wanders, so that every mode sees a spectrum with structure.
std::vector<QODemodSample> modulatedSamples(uint64_t count, uint64_t firstStamp = 5000) {
    // The phase advances by 0.8 rad per sample and so wraps about every 7.9 samples. The
    // modulations make 5 and 3 whole cycles in 64 samples, while the frequency makes 2.2 and
    // therefore spreads over neighbouring bins of a 64-point transform.
    std::vector<QODemodSample> samples(count);
    for (uint64_t i = 0; i < count; ++i) {
        const double k = static_cast<double>(i);
        const double amplitude = 1.0 + 0.3 * std::cos(2.0 * std::numbers::pi * 5.0 * k / 64.0);
        const double phase = 0.8 * k + 0.5 * std::sin(2.0 * std::numbers::pi * 3.0 * k / 64.0);
        samples[i] = QODemodSample{};
        // The start stamp is a parameter so that a test can place a second run directly after a
        // first one or behind a gap.
        samples[i].timeStamp = firstStamp + i * kSpacing;
        samples[i].x = amplitude * std::cos(phase);
        samples[i].y = amplitude * std::sin(phase);
        samples[i].frequency = 1e5 + 5.0 * std::sin(2.0 * std::numbers::pi * 2.2 * k / 64.0);
    }
    return samples;
}

// The first argument is the base-2 logarithm of the full length: 6 gives 64 points, 10 gives 1024.
// The fixed false keeps the grid relative to 0 Hz; the header test passes true instead.
BinaryFFT makeFFT(uint64_t bit, int64_t mode, int32_t window, double overlap = 0.0, double tc = 1e-3,
                  int32_t order = 3) {
    return BinaryFFT(bit, mode, false, overlap, 0, tc, order, kTimeBase, window);
}

// Feeds the samples in batches and returns the lengths of the transforms that fell due, transforming each.
std::vector<uint64_t> feed(BinaryFFT& fft, const std::vector<QODemodSample>& samples, std::size_t batch) {
    // Readiness is asked once per batch, so a batch yields at most one transform and its size
    // influences which lengths appear. The last batch may be shorter.
    std::vector<uint64_t> lengths;
    for (std::size_t first = 0; first < samples.size(); first += batch) {
        fft.addSamples(samples.data() + first, std::min(batch, samples.size() - first));
        if (fft.isReady()) {
            EXPECT_TRUE(fft.doFFT());
            lengths.push_back(fft.length());
        }
    }
    return lengths;
}

TEST(BinaryFFT, EveryModeAndWindowAgreesWithNumpy) {
    test::TempFolder folder;
    const std::string file = (folder.path() / "spectra.txt").string();
    std::ofstream out(file);
    // Seventeen significant digits let the script read back exactly the same doubles.
    out.precision(17);
    // 150 samples in batches of 10: previews of 16 and 32, then full transforms of 64 from a wrapped ring.
    const auto samples = modulatedSamples(150);
    for (int64_t mode = 0; mode <= 4; ++mode) {
        for (int32_t window = FFT_WINDOW_RECTANGULAR; window <= FFT_WINDOW_BLACKMAN_HARRIS; ++window) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " window " << window);
            BinaryFFT fft = makeFFT(6, mode, window, 0.5);
            std::size_t fed = 0;
            CoreSpectrumWave spectrum;
            for (; fed < samples.size(); fed += 10) {
                fft.addSamples(samples.data() + fed, 10);
                // Takes the first full-length transform with more than 100 samples fed, when the
                // ring of 64 has wrapped and its oldest sample is no longer at the start.
                if (fft.isReady() && fft.fullLength() && fed + 10 > 100) {
                    ASSERT_TRUE(fft.doFFT());
                    ASSERT_TRUE(fft.fillSpectrum(spectrum));
                    // The break skips the loop's own increment, so the batch just added is counted
                    // here; otherwise the file would lack its samples.
                    fed += 10;
                    break;
                }
            }
            ASSERT_EQ(fft.length(), 64u);
            // One record per mode and window: a header line, the samples fed so far, the spectrum
            // points and the resolution. The script depends on this order.
            out << mode << ' ' << window << ' ' << fft.length() << ' ' << kTimeBase << '\n';
            for (std::size_t i = 0; i < fed; ++i) {
                out << samples[i].timeStamp << ' ' << samples[i].x << ' ' << samples[i].y << ' '
                    << samples[i].frequency << ' ';
            }
            out << '\n';
            for (uint64_t i = 0; i < spectrum.samplecount; ++i) {
                out << spectrum.getSignal("grid")[i] << ' ' << spectrum.getSignal("x")[i] << ' '
                    << spectrum.getSignal("y")[i] << ' ' << spectrum.getSignal("r")[i] << ' ';
            }
            out << '\n' << spectrum.resolution << '\n';
        }
    }
    // Flushes the file before the script opens it.
    out.close();
    const std::string check =
        "/usr/bin/python3 " + test::sourceDir().string() + "/tests/module/check_zoom_fft.py " + file;
    // The script reports a mismatch by a nonzero exit status.
    EXPECT_EQ(std::system(check.c_str()), 0) << check;
}

TEST(BinaryFFT, PreviewsGrowToTheFullLengthAndShapeTheGrid) {
    struct Case {
        int64_t mode;
        uint64_t points;
        double firstBin;
        double lastBin;
    };
    // Mode 0 is two-sided: 16 bins give the 15 points from -7 to 7, without the one at -8. The
    // other modes are one-sided, with 16/2 + 1 = 9 points from 0 to 8.
    for (const Case& c : {Case{0, 15, -7, 7}, Case{1, 9, 0, 8}, Case{2, 9, 0, 8}, Case{3, 9, 0, 8}, Case{4, 9, 0, 8}}) {
        SCOPED_TRACE(c.mode);
        BinaryFFT fft = makeFFT(6, c.mode, FFT_WINDOW_HANN);
        // The first 20 samples allow 16 points. In batches of 10, length 32 is due at sample 40
        // and 64 at sample 70. Without overlap the next full transform needs 64 new samples and
        // comes at 140; another would need 204.
        const auto samples = modulatedSamples(200);
        fft.addSamples(samples.data(), 20);
        ASSERT_TRUE(fft.isReady());
        EXPECT_EQ(fft.length(), 16u);
        EXPECT_FALSE(fft.fullLength());
        ASSERT_TRUE(fft.doFFT());
        // Starts with 64 points, so fillSpectrum() must also shrink a wave that is too long.
        CoreSpectrumWave spectrum(CoreSpectrumWave::SPECTRUM_RESULT_DEFAULT, 64);
        ASSERT_TRUE(fft.fillSpectrum(spectrum));
        // Bin width: the sample rate of 210 kHz over 16 points is 13125 Hz.
        const double df = 1.0 / (16 * kTimeBase * kSpacing);
        EXPECT_EQ(spectrum.samplecount, c.points);
        EXPECT_DOUBLE_EQ(spectrum.getSignal("grid").front(), c.firstBin * df);
        EXPECT_DOUBLE_EQ(spectrum.getSignal("grid").back(), c.lastBin * df);
        // A preview does not carry the flag 8 that full-length spectra show in the tests below.
        EXPECT_EQ(spectrum.flags, 0);
        EXPECT_EQ(spectrum.spectrummode, c.mode);
        EXPECT_DOUBLE_EQ(spectrum.rate, 210e3);
        // A spectrum is stamped with the time of its newest sample.
        EXPECT_EQ(spectrum.timestamp, samples[19].timeStamp);
        // One batch lets the length grow one step; the rest come as the ring fills.
        EXPECT_EQ(feed(fft, std::vector<QODemodSample>(samples.begin() + 20, samples.end()), 10),
                  (std::vector<uint64_t>{32, 64, 64}));
    }
}

TEST(BinaryFFT, ARectangularToneAtABinCentreShowsItsAmplitude) {
    // x + iy = 0.7 e^(i 2 pi 3 k/16): bin 3 of a 16-point transform.
    std::vector<QODemodSample> samples(16);
    for (uint64_t k = 0; k < 16; ++k) {
        samples[k].timeStamp = 1000 + k * kSpacing;
        samples[k].x = 0.7 * std::cos(2.0 * std::numbers::pi * 3.0 * static_cast<double>(k) / 16.0);
        samples[k].y = 0.7 * std::sin(2.0 * std::numbers::pi * 3.0 * static_cast<double>(k) / 16.0);
    }
    // With a full length of 2^4 = 16 there is no preview before it, so the first transform is
    // already a full one.
    BinaryFFT fft = makeFFT(4, 0, FFT_WINDOW_RECTANGULAR);
    fft.addSamples(samples.data(), samples.size());
    ASSERT_TRUE(fft.isReady());
    ASSERT_TRUE(fft.doFFT());
    CoreSpectrumWave spectrum;
    ASSERT_TRUE(fft.fillSpectrum(spectrum));
    const auto& r = spectrum.getSignal("r");
    // Bin 3 appears at point 7 + 3 = 10. The tone makes exactly three cycles in the 16 samples, so
    // with a rectangular window nothing leaks into the other points.
    for (uint64_t point = 0; point < spectrum.samplecount; ++point) {
        SCOPED_TRACE(point);
        // Point 7 is 0 Hz.
        EXPECT_NEAR(r[point], point == 10 ? 0.7 : 0.0, 1e-12);
    }
    EXPECT_EQ(spectrum.flags, 8);
}

TEST(BinaryFFT, AGapRestartsAtTheShortestPreview) {
    BinaryFFT fft = makeFFT(6, 0, FFT_WINDOW_HANN);
    auto samples = modulatedSamples(100);
    EXPECT_EQ(feed(fft, std::vector<QODemodSample>(samples.begin(), samples.begin() + 40), 20),
              (std::vector<uint64_t>{16, 32}));
    // The next batch starts one sample late: everything collected before it is dropped.
    auto late = modulatedSamples(20, samples[40].timeStamp + kSpacing);
    fft.addSamples(late.data(), 10);
    // Ten samples are fewer than the shortest preview of 16. Had the 40 earlier ones been kept, a
    // transform could be due.
    EXPECT_FALSE(fft.isReady());
    fft.addSamples(late.data() + 10, 10);
    ASSERT_TRUE(fft.isReady());
    EXPECT_EQ(fft.length(), 16u);
}

TEST(BinaryFFT, SpectraAfterAGapEqualThoseOfAFreshStart) {
    // Window weights are kept per length across restarts: each length must still get its own.
    for (const int32_t window : {FFT_WINDOW_HANN, FFT_WINDOW_BLACKMAN_HARRIS}) {
        SCOPED_TRACE(window);
        // This instance has already used lengths 16, 32 and 64 when the gap sends it back to 16.
        BinaryFFT restarted = makeFFT(6, 0, window);
        const auto before = modulatedSamples(100);
        feed(restarted, before, 10);
        // The jump of seven spacings makes the restarted instance drop what it has collected.
        const auto after = modulatedSamples(100, before.back().timeStamp + 7 * kSpacing);
        BinaryFFT fresh = makeFFT(6, 0, window);
        for (std::size_t first = 0; first < after.size(); first += 10) {
            restarted.addSamples(after.data() + first, 10);
            fresh.addSamples(after.data() + first, 10);
            const bool due = fresh.isReady();
            // Both must fall due at the same batch; leftover samples or counters from before the
            // gap would make the restarted one early or late.
            ASSERT_EQ(restarted.isReady(), due);
            if (!due) {
                continue;
            }
            ASSERT_EQ(restarted.length(), fresh.length());
            CoreSpectrumWave restartedSpectrum;
            CoreSpectrumWave freshSpectrum;
            ASSERT_TRUE(restarted.doFFT() && restarted.fillSpectrum(restartedSpectrum));
            ASSERT_TRUE(fresh.doFFT() && fresh.fillSpectrum(freshSpectrum));
            // Compared for exact equality: the same samples and weights must go through the same
            // arithmetic.
            EXPECT_EQ(restartedSpectrum.getSignal("x"), freshSpectrum.getSignal("x")) << fresh.length();
            EXPECT_EQ(restartedSpectrum.getSignal("y"), freshSpectrum.getSignal("y")) << fresh.length();
        }
    }
}

TEST(BinaryFFT, NoTransformWhileTheSpacingIsUnknown) {
    // Time stamps that do not advance give no bin width: no spectrum, rather than one of infinite bins.
    std::vector<QODemodSample> frozen = modulatedSamples(40);
    for (auto& sample : frozen) {
        sample.timeStamp = 7000;
    }
    BinaryFFT fft = makeFFT(6, 0, FFT_WINDOW_HANN);
    // Forty samples are more than a preview needs, so only the missing spacing holds the transform
    // back.
    fft.addSamples(frozen.data(), frozen.size());
    EXPECT_FALSE(fft.isReady());
    // The three points let the test see whether a refused fill changes the wave; they still hold
    // the NaN they were created with.
    CoreSpectrumWave untouched(CoreSpectrumWave::SPECTRUM_RESULT_DEFAULT, 3);
    // Nothing was transformed: nothing is read from the transform's output.
    EXPECT_FALSE(fft.fillSpectrum(untouched));
    EXPECT_EQ(untouched.samplecount, 3u);
    EXPECT_TRUE(std::isnan(untouched.getSignal("x")[0]));
}

TEST(BinaryFFT, FullTransformsWaitForTheNewShareOfTheRing) {
    struct Case {
        double overlap;
        uint64_t due;  // new samples after a full transform
    };
    // The new share is (1 - overlap) * 1024 samples, rounded up: for an overlap of 0.99 that is
    // 10.24, so 11.
    for (const Case& c : {Case{0.0, 1024}, Case{0.5, 512}, Case{0.99, 11}}) {
        SCOPED_TRACE(c.overlap);
        BinaryFFT fft = makeFFT(10, 1, FFT_WINDOW_HANN, c.overlap);
        const auto samples = modulatedSamples(1024 + c.due);
        // Batches of 16 reach 1024 exactly at the last sample, so the count of new samples starts
        // at zero after it.
        ASSERT_EQ(feed(fft, std::vector<QODemodSample>(samples.begin(), samples.begin() + 1024), 16).back(), 1024u);
        // One sample short of the share must not be enough, and the next single sample must be.
        fft.addSamples(samples.data() + 1024, c.due - 1);
        EXPECT_FALSE(fft.isReady());
        fft.addSamples(samples.data() + 1024 + c.due - 1, 1);
        EXPECT_TRUE(fft.isReady());
        EXPECT_TRUE(fft.fullLength());
    }
}

TEST(BinaryFFT, ASlowTransformDefersTheNextOne) {
    BinaryFFT fft = makeFFT(6, 1, FFT_WINDOW_HANN, 0.9);
    const auto samples = modulatedSamples(300);
    ASSERT_EQ(feed(fft, std::vector<QODemodSample>(samples.begin(), samples.begin() + 64), 16),
              (std::vector<uint64_t>{16, 32, 64}));
    // A transform that took as long as 100 samples last: the overlap's 7 new samples are not enough.
    fft.setTransformCost(100 * kSpacing * kTimeBase);
    // 99 samples exceed both the overlap's share and the whole ring of 64, so only the reported
    // cost can hold the transform back.
    fft.addSamples(samples.data() + 64, 99);
    EXPECT_FALSE(fft.isReady());
    fft.addSamples(samples.data() + 163, 1);
    EXPECT_TRUE(fft.isReady());
}

TEST(BinaryFFT, HeaderDescribesFilterWindowAndRate) {
    // First-order filter with 2 pi tc f_max = 1 at the highest bin of a one-sided 16-point spectrum.
    const double df = 1.0 / (16 * kTimeBase * kSpacing);
    // At bin 8 the product is 1, so a first-order filter halves the power: the amplitude factor is
    // the square root of 0.5 and the rejection 10 log10(2), about 3 dB.
    const double tc = 1.0 / (2.0 * std::numbers::pi * 8.0 * df);
    // Length 16 is full at once, and the true asks for an absolute grid.
    BinaryFFT fft(4, 3, true, 0.25, 0, tc, 1, kTimeBase, FFT_WINDOW_BLACKMAN_HARRIS);
    const auto samples = modulatedSamples(16);
    fft.addSamples(samples.data(), samples.size());
    ASSERT_TRUE(fft.isReady());
    ASSERT_TRUE(fft.doFFT());
    CoreSpectrumWave spectrum;
    ASSERT_TRUE(fft.fillSpectrum(spectrum));
    EXPECT_NEAR(spectrum.aliasingreject, 10.0 * std::log10(2.0), 1e-12);
    EXPECT_DOUBLE_EQ(spectrum.getSignal("filter")[0], 1.0);
    EXPECT_NEAR(spectrum.getSignal("filter")[8], std::sqrt(0.5), 1e-15);
    EXPECT_DOUBLE_EQ(spectrum.bandwidth, DemodulatorFilter(1).convertTcNEBW(tc));
    // 8 marks the full length and 4 the absolute grid.
    EXPECT_EQ(spectrum.flags, 8 + 4);
    EXPECT_EQ(spectrum.window, FFT_WINDOW_BLACKMAN_HARRIS);
    EXPECT_DOUBLE_EQ(spectrum.nenbw, 2.0044);
    EXPECT_DOUBLE_EQ(spectrum.overlap, 0.25);
    // The centre is the frequency of the newest sample, not an average over the ring.
    EXPECT_DOUBLE_EQ(spectrum.center, samples.back().frequency);
    // Absolute: the grid starts at the demodulation frequency.
    EXPECT_DOUBLE_EQ(spectrum.getSignal("grid")[0], samples.back().frequency);
    // Mode 3: DC holds the demodulation frequency (1e5 Hz, +-5 Hz), scaled by the weights' sum over gain * n.
    const auto window = createFFTWindow(FFT_WINDOW_BLACKMAN_HARRIS, 16);
    // The sum of the weights need not equal gain * n for so short a window, so the expected DC
    // value is scaled by their ratio and not taken as a plain 1e5.
    double weights = 0.0;
    for (uint64_t i = 0; i < 16; ++i) {
        weights += window->value(i);
    }
    // The tolerance of 5 Hz covers the wander of the frequency around 1e5.
    EXPECT_NEAR(spectrum.getSignal("r")[0], 1e5 * weights / (0.35875 * 16), 5.0);
}

// An illegal setting passes through the constructor, addSamples() and isReady() unnoticed and
// throws only in doFFT(), so callers must expect the exception there.
TEST(BinaryFFT, IllegalModeAndWindowAreRaisedAtTheTransform) {
    const auto samples = modulatedSamples(16);
    BinaryFFT badMode = makeFFT(4, 9, FFT_WINDOW_HANN);
    badMode.addSamples(samples.data(), samples.size());
    ASSERT_TRUE(badMode.isReady());
    EXPECT_THAT([&] { badMode.doFFT(); },
                ThrowsMessage<QOAPIException>(HasSubstr("Illegal mode setting for zoom FFT.")));
    BinaryFFT badWindow = makeFFT(4, 0, 7);
    badWindow.addSamples(samples.data(), samples.size());
    ASSERT_TRUE(badWindow.isReady());
    EXPECT_THAT([&] { badWindow.doFFT(); },
                ThrowsMessage<QOAPIException>(HasSubstr("Unknown FFT window function.")));
}

}  // namespace
}  // namespace kelvor
