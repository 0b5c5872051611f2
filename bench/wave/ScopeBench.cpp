// The scope path: the worker's job per shot (spectrum and resampled trace) and the session's share.
#include "node/Data.hpp"
#include "support/BenchTime.hpp"
#include "wave/DataProcessorWavePNGScope.hpp"
#include "wave/ScopeShotProcessing.hpp"

#include <benchmark/benchmark.h>

#include <boost/make_shared.hpp>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace kelvor {
namespace {

std::vector<int16_t> noisySine(uint64_t n) {
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0.0, 100.0);
    std::vector<int16_t> samples(n);
    for (uint64_t i = 0; i < n; ++i) {
        samples[i] = static_cast<int16_t>(std::lround(20000 * std::sin(0.01 * static_cast<double>(i)) + noise(random)));
    }
    return samples;
}

ScopeShotProcessingProps shotProps(int32_t averaging) {
    ScopeShotProcessingProps props;
    props.clockPeriod = 1.0 / 60e6;
    props.dt = 1.0 / 60e6;
    props.scale = 3.0517578125e-05F;
    props.triggerDelay = 1e-4F;
    props.averagingCount = averaging;
    return props;
}

// A 2^20-sample spectrum on the worker: window, FFT, magnitudes, average, pyramid (goal: 150 ms).
void BM_ScopeSpectrumJob(benchmark::State& state) {
    const uint64_t n = bench::smokeRun() ? 1 << 12 : 1 << 20;
    const std::vector<int16_t> shot = noisySine(n);
    DataProcessorParameters settings;
    settings.fftMode = true;
    settings.fftWindow = static_cast<int32_t>(state.range(0));
    ProcessedScopeShot result;
    for (auto _ : state) {
        processScopeShot(shot, shotProps(8), settings, result);
        benchmark::DoNotOptimize(result.pointCount);
    }
}
BENCHMARK(BM_ScopeSpectrumJob)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

// A 2^20-sample trace resampled onto the trigger and averaged.
void BM_ScopeTraceJob(benchmark::State& state) {
    const uint64_t n = bench::smokeRun() ? 1 << 12 : 1 << 20;
    const std::vector<int16_t> shot = noisySine(n);
    ScopeShotProcessingProps props = shotProps(8);
    props.resampler = static_cast<int32_t>(state.range(0));
    ProcessedScopeShot result;
    for (auto _ : state) {
        processScopeShot(shot, props, DataProcessorParameters{}, result);
        benchmark::DoNotOptimize(result.pointCount);
    }
}
BENCHMARK(BM_ScopeTraceJob)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// What the session thread does per shot of 2^16 samples: take the blocks into the assembly, post the shot
// (a move), and later take the result (a swap). The worker's time is not counted (goal: 1 ms).
void BM_ScopeSessionShare(benchmark::State& state) {
    const uint64_t n = 1 << 16;
    impl::DataProcessorWavePNGScope processor;
    auto node = boost::make_shared<qoData<qoScopeWave>>(1);
    node->clockBase = 1.0 / 60e6;
    node->addChunks(1);
    qoScopeWave block;
    block.dt = 1.0 / 60e6;
    block.channelCount = 1;
    block.channelenable = {1, 0, 0, 0};
    block.channelscaling = {1.0F, 1.0F, 1.0F, 1.0F};
    block.channeloffset = {0.0, 0.0, 0.0, 0.0};
    block.totalsamples = n;
    block.blockmarker = 1;
    block.sampleCount = n;
    block.data16 = noisySine(n);
    std::atomic<int> done{0};
    int posted = 0;
    uint64_t timestamp = 1000;
    for (auto _ : state) {
        state.PauseTiming();
        block.timestamp = timestamp;
        block.firstSampleTimestamp = block.triggertimestamp = timestamp - n;
        timestamp += n;
        node->lastDataChunk().data.assign(1, block);
        state.ResumeTiming();
        processor.addScopeNode(*node, 0, false);
        if (processor.takeShotReady() && processor.postShot([&done] { ++done; })) {
            ++posted;
        }
        state.PauseTiming();
        while (done.load() < posted) {
            std::this_thread::yield();
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(processor.takeShotResult(false));
    }
}
BENCHMARK(BM_ScopeSessionShare)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelvor
