// Scope frame reassembly: packed frames in, delivered shots out, on one core.

#include <benchmark/benchmark.h>

#include <numeric>

#include "client/ScopeFrame.hpp"
#include "client/ScopePackets.hpp"  // the test fixture that generates packets

namespace kelvor::test {
namespace {

// Shots of 256 frames of 6144 packed bytes each, 32 frames per packet, one channel.
void reassemble(benchmark::State& state, uint32_t format) {
    constexpr uint32_t frames = 256;
    constexpr uint32_t framesPerPacket = 32;
    constexpr std::size_t frameBytes = 6144;
    // 6144 bytes hold 4096 values of 12 bits or 2048 of 24 bits, so the length of the shot depends
    // on the format while its packed size does not.
    const std::size_t samplesPerFrame = scopeSamplesIn(frameBytes, format);
    const std::size_t length = frames * samplesPerFrame;

    ScopeStream stream(QO_API_LEVEL_5);
    std::vector<FrameFields> shot(frames);
    for (uint32_t f = 0; f < frames; ++f) {
        FrameFields& frame = shot[f];
        frame.totalFrames = frames;
        frame.frameNumber = f;
        frame.length = uint32_t(length);
        frame.lastTS = 1'000'000'000;
        // Counting both ends, trigger to last timestamp spans length ticks, one for each sample.
        frame.triggerTS = frame.lastTS - length + 1;
        frame.data.resize(frameBytes);
        // The bytes count up from f and wrap after 255, so no two of the 256 frames hold the same
        // data.
        std::iota(frame.data.begin(), frame.data.end(), uint8_t(f));
    }
    // Makes 8 packets of 32 frames; frames must stay a multiple of framesPerPacket, or the last
    // slice would run past the end of shot.
    for (uint32_t f = 0; f < frames; f += framesPerPacket) {
        stream.pushPacket({shot.begin() + f, shot.begin() + f + framesPerPacket}, format, 60e6);
    }

    for (auto _ : state) {
        // The packets are pushed once, before timing, and replayed for each pass, which leaves
        // their generation out of the figure.
        stream.replay();
        std::size_t delivered = 0;
        while (stream.poll()) {
            delivered += shotOf(stream.event()).sampleCount;
        }
        if (delivered != length) {
            // SkipWithError does not leave the loop by itself, hence the break.
            state.SkipWithError("shot not delivered whole");
            break;
        }
        benchmark::DoNotOptimize(stream.event().dataArea[sizeof(QOScopeShotEx)]);
    }
    // Counts packed input bytes, equal for both formats, whereas samples/s counts delivered
    // samples.
    state.SetBytesProcessed(int64_t(state.iterations()) * frames * frameBytes);
    state.counters["samples/s"] =
        benchmark::Counter(double(state.iterations()) * double(length), benchmark::Counter::kIsRate);
}

void BM_ScopeReassembly12Bit(benchmark::State& state) {
    reassemble(state, 1);
}
void BM_ScopeReassembly24Bit(benchmark::State& state) {
    reassemble(state, 3);
}

BENCHMARK(BM_ScopeReassembly12Bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScopeReassembly24Bit)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvor::test
