/*
 * Turns one channel of the scope shots in a plot's history window into a trend over time. The
 * window is found first, then cut to what the processor has not yet taken, and each remaining shot
 * is clipped to it by sample index before a reader fetches the values. Shots that lack the
 * channel, a readable format or a usable time step are passed over singly, so the others still
 * reach the plot. The data range is updated once, after the last shot.
 */
#include "base/Logging.hpp"
#include "node/Data.hpp"
#include "wave/ChunkWindow.hpp"
#include "wave/ConverterToWaveSVG.hpp"
#include "wave/DataProcessorWaveSVGTimestamp.hpp"
#include "wave/ScopeLimits.hpp"
#include "wave/TimeWindow.hpp"

#include <algorithm>
#include <atomic>
#include <optional>

namespace kelvor {

namespace {

// The samples of one channel of one shot: where they lie in the shot's arrays and how to read them.
class ScopeChannelReader {
public:
    // Counts the enabled channels before this one, as only those take room in the arrays: with
    // channels 0 and 2 enabled, channel 2 has one below it. The caller checks that the channel is
    // in range, and the shot must outlive the reader, which keeps a reference.
    ScopeChannelReader(const qoScopeWave& shot, uint32_t channel) : wave(shot) {
        for (uint32_t c = 0; c < channel; ++c) {
            below += wave.channelenable[c] != 0 ? 1 : 0;
        }
        scaling = wave.channelscaling[channel];
        offset = static_cast<float>(wave.channeloffset[channel]);
    }

    // NaN for a sample the arrays do not hold.
    double value(uint64_t i) const {
        const bool interleaved = (wave.sampleFormat & 0x4) != 0;
        // With 2 channels of 100 samples and one channel below, sample 3 lies at 2 * 3 + 1 = 7
        // when interleaved and at 100 * 1 + 3 = 103 when the channels follow one another.
        const uint64_t position = interleaved ? wave.channelCount * i + below : wave.sampleCount * below + i;
        float raw = 0.0F;
        if ((wave.sampleFormat & 0x3) == 0) {
            if (position >= wave.data16.size()) {
                return std::nan("");
            }
            raw = wave.data16[position];
        } else {
            if (position >= wave.data32.size()) {
                return std::nan("");
            }
            raw = static_cast<float>(wave.data32[position]);
        }
        return static_cast<double>(raw * scaling + offset);
    }

private:
    const qoScopeWave& wave;
    uint64_t below = 0;
    float scaling = 1.0F;
    float offset = 0.0F;
};

// Shared by all converters, so that an unsupported format is logged once per process and not for
// each shot on each redraw.
std::atomic<bool> formatLogged{false};

}  // namespace

void ConverterToWaveSVG::visit(qoData<qoScopeWave>& node) {
    auto* target = dynamic_cast<DataProcessorWaveSVGTimestamp*>(processor);
    if (target == nullptr || node.empty()) {
        return;
    }
    const double clockBase = node.clockBase;
    target->setUnitFactors(clockBase, 1.0);
    const std::optional<uint64_t> windowFirst = windowStart(target->xOrigin, target->settings.historyLength, clockBase);
    if (!windowFirst) {
        return;
    }
    uint64_t start = *windowFirst;
    const uint64_t end = target->xOrigin;
    ChunkWindow<qoScopeWave> window(node, 1, start, end);
    if (window.sampleCount == 0) {
        if (target->restartOnEmpty) {
            target->restart(1, false);
        }
        return;
    }
    uint64_t resume = start;
    if (target->prepareAppend(resume, window.expectedCount(), clockBase)) {
        start = resume;
        window.seekAfter(resume);
    }
    const auto channel = static_cast<uint32_t>(signalIndex);
    for (const auto& range : window.ranges) {
        for (std::size_t k = range.first; k < range.last; ++k) {
            const qoScopeWave& wave = range.chunk->data[k];
            // The range test must come first, since it guards the array access beside it.
            if (channel >= kScopeChannels || wave.channelenable[channel] == 0) {
                continue;
            }
            if ((wave.sampleFormat & 0x3) > 1) {
                if (!formatLogged.exchange(true)) {
                    QO_LOG(logging::error) << "Not supported scope sample format, scope wave skipped.";
                }
                continue;
            }
            // Shots without a whole tick between samples have no time axis: refused.
            const std::optional<uint64_t> step = ticksIn(wave.dt, wave.clockBase);
            if (!step || *step == 0) {
                continue;
            }
            const uint64_t t0 = wave.firstSampleTimestamp;
            // The comparisons with t0 keep the unsigned differences from wrapping. For t0 = 1000,
            // a step of 10, start 1025 and end 1060, i0 is 2 and i1 is 6, so the samples at 1020
            // to 1050 are added.
            const uint64_t i0 = start < t0 ? 0 : std::min((start - t0) / *step, wave.sampleCount);
            const uint64_t i1 = end < t0 ? 0 : std::min((end - t0) / *step, wave.sampleCount);
            const ScopeChannelReader reader(wave, channel);
            for (uint64_t i = i0; i < i1; ++i) {
                const double value = reader.value(i);
                if (!std::isnan(value)) {
                    target->addSample(t0 + i * *step, value);
                }
            }
        }
    }
    target->updateDataRange();
}

}  // namespace kelvor
