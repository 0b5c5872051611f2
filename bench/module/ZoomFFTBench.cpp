// The zoom FFT: one whole transform (window, FFT, spectrum fill) against FFTW's execute alone at 2^20
// points, complex (mode 0) and real input (mode 1); and the module against the simulator at 1.6 MSa/s and
// overlap 0.9, where the lag of the newest spectrum behind the stream must stay bounded.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "base/TempFolder.hpp"
#include "daq/DAQConnection.hpp"
#include "module/BinaryFFT.hpp"
#include "module/DAQZoomFFT.hpp"
#include "module/FFTPlans.hpp"
#include "module/SpectrumPool.hpp"
#include "node/Data.hpp"
#include "node/NodeTree.hpp"
#include "node/ZoomFFTWave.hpp"
#include "support/BenchTime.hpp"
#include "support/SimulatedDataServer.hpp"

namespace {

using namespace kelvor;
using WallClock = std::chrono::steady_clock;

constexpr uint64_t kBit = 20;
constexpr double kTimeBase = 1.0 / 210e6;

std::vector<QODemodSample> noiseSamples(uint64_t count) {
    std::vector<QODemodSample> samples(count);
    uint64_t state = 12345;
    auto uniform = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) * 0x1.0p-53 - 0.5;
    };
    for (uint64_t i = 0; i < count; ++i) {
        samples[i].timeStamp = 1000 + i * 131;
        samples[i].x = uniform();
        samples[i].y = uniform();
        samples[i].frequency = 1e5;
    }
    return samples;
}

// FFTW's execute alone. Arg: 0 complex, 1 real input.
void BM_ZoomFFTPlainExecute(benchmark::State& state) {
    const uint64_t n = uint64_t{1} << kBit;
    const auto samples = noiseSamples(n);
    FFTWComplexToComplex complexPlan;
    FFTWRealToComplex realPlan;
    FFTWBase& plan = state.range(0) == 0 ? static_cast<FFTWBase&>(complexPlan) : realPlan;
    plan.setSize(n);
    for (uint64_t i = 0; i < n && state.range(0) == 0; ++i) {
        complexPlan.input[i] = {samples[i].x, samples[i].y};
    }
    for (uint64_t i = 0; i < n && state.range(0) == 1; ++i) {
        realPlan.input[i] = samples[i].x;
    }
    for (auto _ : state) {
        plan.execute();
    }
}
BENCHMARK(BM_ZoomFFTPlainExecute)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One full-length transform as the module makes it: window, FFT and spectrum fill. Arg: the mode.
void BM_ZoomFFTWholeTransform(benchmark::State& state) {
    const uint64_t n = uint64_t{1} << kBit;
    BinaryFFT fft(kBit, state.range(0), false, 0.0, 0, 1e-3, 3, kTimeBase, FFT_WINDOW_HANN);
    fft.addSamples(noiseSamples(n).data(), n);
    // Previews are skipped: each isReady call grows the length by one step up to the full one.
    while (!(fft.isReady() && fft.fullLength())) {
    }
    CoreSpectrumWave spectrum(CoreSpectrumWave::SPECTRUM_RESULT_DEFAULT, 0);
    // The first transform of a length makes its plan, window weights and spectrum: not the steady state.
    fft.doFFT();
    fft.fillSpectrum(spectrum);
    for (auto _ : state) {
        fft.doFFT();
        fft.fillSpectrum(spectrum);
        benchmark::DoNotOptimize(spectrum.getSignal("r").data());
    }
}
BENCHMARK(BM_ZoomFFTWholeTransform)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// What a gap in the stream costs the lane: the previews of 16 to 2^19 points of a restarted ring, each
// transformed and filled, its spectrum replacing the last one as the module does. Arg: 0 every preview in
// fresh storage, 1 storage kept by the pool from the restart before.
void BM_ZoomFFTRestartPreviews(benchmark::State& state) {
    const uint64_t n = uint64_t{1} << kBit;
    const auto samples = noiseSamples(n);
    const bool pooled = state.range(0) == 1;
    const auto pool = std::make_shared<SpectrumPool>();
    pool->keep(BinaryFFT::spectrumPoints(0, n), 8, uint64_t{320} << 20);
    BinaryFFT fft(kBit, 0, false, 0.9, 0, 1e-3, 3, kTimeBase, FFT_WINDOW_HANN);
    fft.addSamples(samples.data(), n);
    for (auto _ : state) {
        fft.restart();
        fft.addSamples(samples.data(), n);
        CoreSpectrumWave shown;
        while (fft.isReady() && !fft.fullLength()) {
            CoreSpectrumWave spectrum =
                pooled ? pool->take(BinaryFFT::spectrumPoints(0, fft.length())) : CoreSpectrumWave{};
            fft.doFFT();
            fft.fillSpectrum(spectrum);
            fft.prepareNextLength();
            std::swap(shown, spectrum);
            pool->give(std::move(spectrum));
        }
        pool->give(std::move(shown));
        benchmark::DoNotOptimize(shown.doubleSignals.size());
    }
}
BENCHMARK(BM_ZoomFFTRestartPreviews)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The one-minute load average, the figure every lag must be read with on a shared machine.
double loadAverage() {
    std::ifstream in("/proc/loadavg");
    double load = 0.0;
    in >> load;
    return load;
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2),
                     values.end());
    return values[values.size() / 2];
}

// Times the simulator itself fell a second behind and skipped its streams ahead: each is a gap as well.
double streamSkips(const std::string& log) {
    const std::string marker = "its samples up to now are skipped";
    double count = 0.0;
    for (auto at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) {
        ++count;
    }
    return count;
}

// Stream events the simulator dropped because its queue to the module grew too long: each is a gap in the
// time stamps, which restarts the spectrum at a 16-point preview. Taken from its last "dropped" log line.
double droppedEvents(const std::string& log) {
    const std::string marker = " stream events dropped so far";
    const auto at = log.rfind(marker);
    if (at == std::string::npos) {
        return 0.0;
    }
    const auto begin = log.find_last_not_of("0123456789", at - 1) + 1;
    return std::stod(log.substr(begin, at - begin));
}

// The module on a demodulator streaming 1.6 MSa/s with 2^20-point spectra at overlap 0.9 for 60 s: the lag
// of the newest full spectrum behind the instrument's clock, sampled twice a second (median and worst, and
// the worst after the first 5 s), the full spectra made, the events the simulator dropped and the times
// it skipped ahead, and the load average during the run.
void BM_ZoomFFTStreamLag(benchmark::State& state) {
    test::SimulatedDataServer server;
    test::TempFolder folder;
    DAQConnection instrument("127.0.0.1", server.port(), QO_API_LEVEL_5);
    instrument.connect();
    // The smoke run (sanitizers, a shared machine) only shows that the measurement runs: a slow stream.
    const bool smoke = bench::smokeRun();
    instrument.setDouble("/dev1001/demods/0/rate", smoke ? 16e3 : 1.6e6);
    DAQZoomFFT module(nullptr, {"127.0.0.1", server.port(), 5}, {folder.path().string(), ""});
    module.start();
    module.set("zoomFFT/device", std::string("dev1001"));
    module.set("zoomFFT/bit", static_cast<int64_t>(smoke ? 10 : kBit));
    module.set("zoomFFT/overlap", 0.9);
    module.set("zoomFFT/mode", int64_t{0});
    module.set("zoomFFT/endless", int64_t{1});
    module.subscribe("/dev1001/demods/0/sample");
    const auto span =
        std::chrono::duration_cast<std::chrono::milliseconds>(bench::benchTime(std::chrono::seconds(60)));
    const auto tick = std::min<std::chrono::milliseconds>(span, std::chrono::milliseconds(500));
    for (auto _ : state) {
        module.execute();
        const auto end = WallClock::now() + span;
        std::vector<double> lags;
        // The stream flowed before the first execute while the module did not read it yet: the queue it
        // starts with costs a few seconds of drops. Lags after that are the steady state.
        std::vector<double> steadyLags;
        const auto steadyFrom = WallClock::now() + span / 12;
        std::vector<double> loads;
        uint64_t spectra = 0;
        uint64_t newest = 0;
        while (WallClock::now() < end) {
            std::this_thread::sleep_for(tick);
            DAQNodeTree tree;
            module.read(tree, false);
            const auto found = tree.find("/dev1001/demods/0/sample");
            if (found != tree.end()) {
                const auto& node = static_cast<qoData<CoreSpectrumWave>&>(*found->second);
                for (const auto& chunk : node.chunks) {
                    for (const CoreSpectrumWave& wave : chunk->data) {
                        if ((wave.flags & 8) != 0 && wave.timestamp > newest) {
                            newest = wave.timestamp;
                            ++spectra;
                        }
                    }
                }
            }
            const auto now = static_cast<uint64_t>(instrument.getInt("/dev1001/status/time"));
            if (newest != 0) {
                lags.push_back(now > newest ? static_cast<double>(now - newest) * kTimeBase : 0.0);
                if (WallClock::now() >= steadyFrom) {
                    steadyLags.push_back(lags.back());
                }
            }
            loads.push_back(loadAverage());
        }
        state.counters["worst_lag_s"] = lags.empty() ? 0.0 : *std::max_element(lags.begin(), lags.end());
        state.counters["median_lag_s"] = median(lags);
        state.counters["steady_worst_lag_s"] =
            steadyLags.empty() ? 0.0 : *std::max_element(steadyLags.begin(), steadyLags.end());
        state.counters["full_spectra"] = static_cast<double>(spectra);
        state.counters["load_mean"] =
            std::accumulate(loads.begin(), loads.end(), 0.0) / std::max<double>(1, loads.size());
        state.counters["load_max"] = loads.empty() ? 0.0 : *std::max_element(loads.begin(), loads.end());
        module.finish();
    }
    // The module and its transform thread end here, not on a detached thread while the process exits.
    module.stop();
    const auto stopBound = WallClock::now() + std::chrono::seconds(10);
    while (!module.isFinished() && WallClock::now() < stopBound) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::string log = server.log();
    state.counters["sim_dropped_events"] = droppedEvents(log);
    state.counters["sim_stream_skips"] = streamSkips(log);
}
BENCHMARK(BM_ZoomFFTStreamLag)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
