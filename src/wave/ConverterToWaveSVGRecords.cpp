// The wave-record and trigger-event conversions of ConverterToWaveSVG: PWA waves, advisor responses
// and the chunks of triggered streams.
#include "wave/AdvisorWaveValue.hpp"
#include "wave/ConverterToWaveSVG.hpp"
#include "wave/DataProcessorWaveSVGSequential.hpp"
#include "wave/DataProcessorWaveSVGTimestamp.hpp"
#include "wave/SampleSelection.hpp"
#include "wave/ScopeFft.hpp"
#include "wave/TickWindow.hpp"
#include "wave/TimeWindow.hpp"
#include "wave/VisibleGrid.hpp"

#include "node/Data.hpp"
#include "node/PwaWave.hpp"

#include <boost/throw_exception.hpp>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace kelvor {

namespace {

// A wave with this bit set in its overflow field is not drawn, and the previous drawing stays.
constexpr uint8_t kPwaOverflowBit = 0x80;
// The highest harmonic drawn lies below this frequency.
constexpr double kPwaHighestFrequency = 900000000.0;

// The first value sets the range, NaN too; a later NaN never moves it.
void extendPwaRange(MinMax<double>& range, double v) {
    if (!range.valid) {
        range = MinMax<double>{true, v, v};
        return;
    }
    if (v < range.min) {
        range.min = v;
    }
    if (v > range.max) {
        range.max = v;
    }
}

// Adds the bins with their phase as x and leaves the conversion to the unit factor. On a time axis
// that is 1 / (2 pi f): at f = 50 a phase of pi becomes 0.01 s. The caller has made sure that
// there is a bin and that f is above zero, which the division and the front and back accesses
// need.
void convertPwaTrace(const qoPwaWave& wave, uint64_t signalIndex, DataProcessorWaveSVGSequential& target) {
    const double f = wave.frequency;
    const bool seconds = target.settings.timeAxis;
    target.setUnitFactors(seconds ? 1.0 / (2.0 * std::numbers::pi * f) : 1.0, 1.0);
    target.yDataRange.valid = false;
    target.restart(wave.bins.size(), false);
    for (const qoPwaSample& bin : wave.bins) {
        const double y = selectSignal(bin, signalIndex);
        target.addPoint(bin.binphase, y);
        extendPwaRange(target.yDataRange, y);
    }
    // The x range comes from the two end bins without a search, so it covers the whole trace only
    // if the bins are ordered by phase. It is stored in displayed units, hence the factor, whereas
    // the points keep their raw phase.
    const double first = wave.bins.front().binphase;
    const double last = wave.bins.back().binphase;
    const double factor = seconds ? 0.5 / std::numbers::pi / f : target.xLimit.unitScale;
    target.xDataRange = MinMax<double>{true, first * factor, last * factor};
}

// Transforms the bins as complex numbers and draws the constant term followed by the harmonics up
// to the limit worked out below. Needs at least two bins and a positive frequency, both checked by
// the caller.
void convertPwaHarmonics(const qoPwaWave& wave, DataProcessorWaveSVGSequential& target) {
    const double f = wave.frequency;
    std::vector<std::complex<double>> points;
    points.reserve(wave.bins.size());
    for (const qoPwaSample& bin : wave.bins) {
        points.emplace_back(bin.x, bin.y);
    }
    const ComplexSpectrum spectrum = computeComplexSpectrum(points);
    const uint64_t n = spectrum.binCount;
    target.yDataRange.valid = false;
    // The count includes the constant term. With harmonicCount 11 and f = 100 MHz, m is 10 and m *
    // f is 1 GHz, but only 9 whole multiples fit under the limit, so highest becomes 900 MHz.
    const int64_t harmonics = target.settings.harmonicCount - 1;
    const double m = harmonics <= 1 ? 1.0 : static_cast<double>(harmonics);
    const double highest = std::min(m * f, std::floor(kPwaHighestFrequency / f) * f);
    // Compared in double: a large harmonic count at a low frequency gives a quotient beyond 64 bits.
    const double h = std::floor(highest / f + 0.5);
    // The negated test also catches NaN, and at least one harmonic is drawn. The upper bound n
    // keeps the loop, which includes its last index, from reading beyond output[n].
    const uint64_t count = !(h >= 1.0) ? 1 : (h >= static_cast<double>(n) ? n : static_cast<uint64_t>(h));
    const bool harmonicAxis = target.settings.harmonicAxis;
    // Points are added by harmonic number, and the x factor turns them into frequencies if the
    // axis asks for it: at f = 50 harmonic 3 lies at 150. The y factor removes the transform's
    // length and the window's gain, so for n = 512 and a gain of 1 it is 1 / 1024.
    target.setUnitFactors(harmonicAxis ? 1.0 : f,
                          0.5 / (static_cast<double>(n) * spectrum.coherentGain));
    target.restart(n, false);
    for (uint64_t i = 0; i <= count; ++i) {
        // Single precision, as the instrument's own display shows the harmonics.
        const double a = static_cast<float>(std::abs(spectrum.output[i])) * (i >= 1 ? 2.0F : 1.0F);
        target.addPoint(static_cast<double>(i), a);
        extendPwaRange(target.yDataRange, a);
    }
    target.xDataRange = MinMax<double>{true, 0.0, harmonicAxis ? static_cast<double>(count) : highest};
}

}  // namespace

// Mode 1 gives y, 2 the magnitude, 3 the angle in radians and any other mode x: for x = 3 and y =
// 4 that is 4, 5, about 0.927 and 3. An index past x throws in every mode, one past y only in the
// modes that read y.
double AdvisorWaveValue::operator()(std::size_t i) const {
    if (i >= x.size() || ((mode == 1 || mode == 2 || mode == 3) && i >= y.size())) {
        BOOST_THROW_EXCEPTION(std::out_of_range("invalid vector<T> subscript"));
    }
    switch (mode) {
        case 1:
            return y[i];
        case 2:
            return std::sqrt(y[i] * y[i] + x[i] * x[i]);
        case 3:
            return std::atan2(y[i], x[i]);
        default:
            return x[i];
    }
}

void ConverterToWaveSVG::visit(qoData<qoPwaWave>& node) {
    auto* target = dynamic_cast<DataProcessorWaveSVGSequential*>(processor);
    if (target == nullptr || node.empty()) {
        return;
    }
    const qoPwaWave& wave = node.getLastValue();
    // Written as a negation so that a NaN frequency is refused too. Returning here does not
    // restart the processor, so it keeps the last wave that could be drawn.
    if (wave.bins.empty() || !(wave.frequency > 0.0) || (wave.overflow & kPwaOverflowBit) != 0) {
        return;
    }
    if (!target->settings.fftMode) {
        convertPwaTrace(wave, signalIndex, *target);
    } else if (wave.bins.size() >= 2) {
        // One bin would give a transform without a positive frequency (N = 0, a scale of 1 / 0).
        convertPwaHarmonics(wave, *target);
    }
}

void ConverterToWaveSVG::visit(qoData<CoreAdvisorWave>& node) {
    auto* target = dynamic_cast<DataProcessorWaveSVGBase*>(processor);
    if (target == nullptr) {
        return;
    }
    // Unlike a refused PWA wave, a missing or empty response clears the processor.
    if (node.empty() || node.lastDataChunk().data.empty() ||
        node.lastDataChunk().data.back().samplecount == 0) {
        target->restart(0, false);
        return;
    }
    const CoreAdvisorWave& wave = node.lastDataChunk().data.back();
    const std::vector<double>& grid = wave.getSignal("grid");
    if (grid.empty()) {
        target->restart(0, false);
        return;
    }
    const AdvisorWaveValue value(wave, signalIndex);
    const VisibleGrid visible = findVisibleGrid(grid, value, *target);
    target->restart(visible.last - visible.first + 1, visible.decimate);
    // Each response is drawn from the start, with no record of the one before. A NaN in either
    // coordinate drops the point, whereas a sweep keeps points whose value alone is NaN.
    for (std::size_t i = visible.first; i <= visible.last; ++i) {
        const double y = value(i);
        if (!std::isnan(grid[i]) && !std::isnan(y)) {
            target->addPoint(grid[i], y);
        }
    }
}

// Draws one event afresh each time, without appending. The window is cut from the chunk by ticks,
// then its sample density decides whether the points are drawn singly or gathered into bins.
// `select` is a template parameter, so the choice of signal can be inlined into the sample loop.
template <class T, class Select>
void ConverterToWaveSVG::convertTrigger(const qoDataChunk<T>& chunk, double clockBase, const Select& select) {
    auto* target = dynamic_cast<DataProcessorWaveSVGTimestamp*>(processor);
    if (target == nullptr) {
        return;
    }
    if (chunk.data.empty()) {
        target->restart(0, false);
        return;
    }
    target->setUnitFactors(clockBase, 1.0);
    const ScreenMapping& mapping = target->mapping;
    // The screen edges are times relative to the trigger, and dividing by the clock base gives
    // ticks: an xStart of -0.5 at 0.001 s per tick is 500 ticks before xOrigin.
    const uint64_t lo = offsetTicks(target->xOrigin, mapping.xStart / clockBase);
    const uint64_t hi = offsetTicks(target->xOrigin, mapping.xEnd / clockBase);
    const TickWindow window = TickWindow::of(chunk.data, lo, hi);
    const std::size_t n = window.count();
    // One sample or a span of zero has no density, and the division below would be by zero. The
    // processor is restarted and gets no points.
    if (n <= 1 || window.span == 0) {
        target->restart(1, false);
        return;
    }
    // In doubles: (hi - lo) n overflows 64 bits for long windows of dense data.
    const double density = std::floor(static_cast<double>(hi >= lo ? hi - lo : 0) * static_cast<double>(n) /
                                      static_cast<double>(window.span));
    const int32_t width = mapping.width;
    // The density is the number of samples a full screen would hold at the spacing found in the
    // window. 100 samples over a span of 1000 ticks on a screen of 2000 ticks give 200, which is
    // too many for a width of 150, so bins are used; at a width of 400 the 100 points are drawn
    // singly.
    if (density > static_cast<double>(width)) {
        target->restart(static_cast<uint64_t>(std::max(width, 0) / DataProcessorWaveSVGBase::kBinPixels),
                        true);
    } else {
        target->restart(n, false);
    }
    target->addSamples(chunk.data, window.first, window.last, select);
    // Must follow the samples, as the range is taken from what the processor has been given.
    target->updateDataRange();
}

void ConverterToWaveSVG::convertTriggerChunk(const qoDataChunk<CoreCounterSample>& chunk, double clockBase) {
    // A counter's trigger record shows its count whatever the signal says.
    convertTrigger(chunk, clockBase,
                   [](const CoreCounterSample& s) { return static_cast<double>(s.counter); });
}

void ConverterToWaveSVG::convertTriggerChunk(const qoDataChunk<CoreDouble>& chunk, double clockBase) {
    convertTrigger(chunk, clockBase, [](const CoreDouble& s) { return s.value; });
}

void ConverterToWaveSVG::convertTriggerChunk(const qoDataChunk<CoreImpedanceSample>& chunk,
                                             double clockBase) {
    convertTrigger(chunk, clockBase,
                   [this](const CoreImpedanceSample& s) { return selectSignal(s, signalIndex); });
}

void ConverterToWaveSVG::convertTriggerChunk(const qoDataChunk<qoDemodSample>& chunk, double clockBase) {
    // The four signals a record mostly shows, chosen once per record rather than once per sample.
    switch (signalIndex) {
        case 0: return convertTrigger(chunk, clockBase, [](const qoDemodSample& s) { return s.x; });
        case 1: return convertTrigger(chunk, clockBase, [](const qoDemodSample& s) { return s.y; });
        case 2: return convertTrigger(chunk, clockBase, [](const qoDemodSample& s) { return std::sqrt(s.x * s.x + s.y * s.y); });
        case 3: return convertTrigger(chunk, clockBase, [](const qoDemodSample& s) { return std::atan2(s.y, s.x); });
        default:
            // Captures this only to read signalIndex; the lambda is passed by reference and used
            // within the call.
            convertTrigger(chunk, clockBase, [this](const qoDemodSample& s) { return selectSignal(s, signalIndex); });
    }
}

}  // namespace kelvor
