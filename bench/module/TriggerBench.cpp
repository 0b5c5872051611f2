// The trigger module's hot paths: filtered edge detection on demodulator samples (counter: MSa_per_s on one
// core, the goal is 10 or more); the module recording 8 streaming demodulators of the simulator (counter:
// cores, the module's CPU time per second, goal under 0.5); and how long after a rising edge of a trigger
// input the module raises "triggered" (counter: latency_s, goal within the buffer size (0.2 s here) plus 0.5 s).

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cmath>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "base/TempFolder.hpp"
#include "client/QOEvent.hpp"
#include "daq/DAQConnection.hpp"
#include "module/DAQRecorder.hpp"
#include "module/DAQTrigger.hpp"
#include "node/Data.hpp"
#include "node/NodeTree.hpp"
#include "support/BenchTime.hpp"
#include "support/SimulatedDataServer.hpp"

namespace {

using namespace kelvor;

// Three benchmarks reach the trigger code at two levels. The first hands blocks of samples made in
// memory straight to a trigger object. The other two run a DAQRecorder against a shared simulated
// server, while a separate DAQConnection sets the instrument's nodes. Both go through the same
// order: start, set the parameters, subscribe, execute, measure, finish. They spend their time
// sleeping or polling, so they measure wall time themselves and give their real result in a
// counter.
constexpr const char* kSerial = "dev2001";

// The server starts at the first call and lives until the process exits, so both module benchmarks
// share one instance and its port. Node settings written by one benchmark are not undone here for
// the next.
test::SimulatedDataServer& triggerServer() {
    static test::SimulatedDataServer instance({"--device", std::string("JXR@") + kSerial});
    return instance;
}

// The relative path must come without a leading slash: "demods/0/rate" becomes
// "/dev2001/demods/0/rate".
std::string node(const std::string& relative) {
    return "/" + std::string(kSerial) + "/" + relative;
}

// Adds up the CPU time of all threads of this process, so the result can grow faster than wall
// time. Child processes are not included.
double processSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A noisy sine at 100 kSa/s with a 2 kHz low-pass before the edge detector.
void BM_FilteredEdgeDetection(benchmark::State& state) {
    constexpr uint32_t kSamples = 16384;
    TriggerSettings settings;
    settings.type = 1;
    settings.source = 0;
    settings.level = 0.0;
    settings.setHysteresis(0.1);
    settings.bandwidth = 2000.0;
    settings.holdoffTime = 0.0;
    settings.endless = true;
    auto event = std::make_unique<QOEvent>();
    event->valueType = QO_VALUE_TYPE_DEMOD_SAMPLE;
    event->count = kSamples;
    auto* samples = reinterpret_cast<QODemodSample*>(event->data);
    uint64_t t = 0;
    const double clockPeriod = 1.0 / 210e6;
    auto trigger = createTrigger(QO_VALUE_TYPE_DEMOD_SAMPLE, clockPeriod, &settings);
    std::deque<TriggerEvent> queue;
    for (auto _ : state) {
        state.PauseTiming();
        // A step of 2100 ticks at 210 MHz is 10 us, hence 100 kSa/s, and the 500 Hz sine takes 200
        // samples per period. t runs on across iterations, so time stamps keep rising from block
        // to block. The added ripple of 0 to 0.06 stays below the hysteresis of 0.1.
        for (uint32_t i = 0; i < kSamples; ++i, t += 2100) {
            samples[i] = QODemodSample{};
            samples[i].timeStamp = t;
            samples[i].x = std::sin(static_cast<double>(t) * clockPeriod * 2.0 * M_PI * 500.0) + 0.01 * (i % 7);
        }
        // Emptied while the timer is paused, so results of earlier blocks neither pile up nor have
        // their release timed.
        queue.clear();
        trigger->lowpassTrace().clear();
        state.ResumeTiming();
        trigger->detect(*event, queue, 0, 0);
        benchmark::DoNotOptimize(queue.size());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSamples);
    // kIsRate divides by the elapsed time, which leaves out the paused sections. One block is
    // 0.016384 million samples, so a detect of 1 ms would read about 16.4.
    state.counters["MSa_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kSamples * 1e-6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FilteredEdgeDetection)->Unit(benchmark::kMicrosecond);

// The module records eight demodulators streaming at 14 kSa/s each, triggering on the first one's R.
void BM_EightStreamingDemodulators(benchmark::State& state) {
    test::TempFolder folder;
    DAQConnection instrument("127.0.0.1", triggerServer().port(), QO_API_LEVEL_5);
    instrument.connect();
    for (int d = 0; d < 8; ++d) {
        instrument.setInt(node("demods/" + std::to_string(d) + "/enable"), 1);
        instrument.setDouble(node("demods/" + std::to_string(d) + "/rate"), 14000.0);
    }
    // Declared after the folder, so the module is destroyed first and its folder outlives it.
    DAQRecorder module(nullptr, {"127.0.0.1", triggerServer().port(), 5}, {folder.path().string(), ""});
    module.start();
    module.set("trigger/0/triggernode", node("demods/0/sample.r"));
    module.set("trigger/0/bandwidth", 100.0);
    module.set("trigger/endless", int64_t{1});
    module.set("trigger/buffersize", 0.5);
    // The wildcard takes in all eight demodulators, while the trigger node set above watches
    // demodulator 0 alone.
    module.subscribe(node("demods/*/sample"));
    module.execute();
    // Keeps the cost of starting up out of the measured window.
    std::this_thread::sleep_for(bench::benchTime(std::chrono::milliseconds(500)));
    for (auto _ : state) {
        const double cpuBefore = processSeconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(bench::benchTime(std::chrono::seconds(3)));
        // The wall time is measured rather than assumed, so the ratio below holds whatever length
        // benchTime gives and however late the sleep returns.
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        state.SetIterationTime(wall);
        // For example, 1.2 s of CPU time in a 3 s window gives 0.4 cores. The counter is assigned,
        // not summed, so it shows the last iteration.
        state.counters["cores"] = (processSeconds() - cpuBefore) / wall;
    }
    module.finish();
}
BENCHMARK(BM_EightStreamingDemodulators)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// From a rising edge of trigger input 1 to "triggered" read back through the module's parameter.
void BM_TriggeredLatency(benchmark::State& state) {
    test::TempFolder folder;
    DAQConnection instrument("127.0.0.1", triggerServer().port(), QO_API_LEVEL_5);
    instrument.connect();
    // The input must be low before the first iteration, or setting it to 1 would make no rising
    // edge.
    instrument.setInt(node("triggers/in/0/sim/state"), 0);
    DAQRecorder module(nullptr, {"127.0.0.1", triggerServer().port(), 5}, {folder.path().string(), ""});
    module.start();
    module.set("trigger/0/triggernode", node("demods/0/sample.trigin1"));
    module.set("trigger/0/type", int64_t{6});
    module.set("trigger/0/holdoff/time", 0.0);
    module.set("trigger/endless", int64_t{1});
    module.set("trigger/buffersize", 0.2);
    module.subscribe(node("demods/0/sample"));
    module.execute();
    // Each poll reads into a fresh tree, where the value appears under "/triggered", without the
    // "trigger" prefix. The cast is unchecked and relies on an integer node with at least one
    // value being there.
    const auto triggered = [&] {
        DAQNodeTree tree;
        module.get("trigger/triggered", tree);
        return static_cast<qoData<CoreInteger>&>(*tree["/triggered"]).getLastValue().value != 0;
    };
    double worst = 0.0;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        instrument.setInt(node("triggers/in/0/sim/state"), 1);
        // The clock starts once setInt has returned, so the duration of that call is not part of
        // the latency.
        const auto edge = std::chrono::steady_clock::now();
        // The limit of 5 s ends the wait if no trigger comes; the latency then reads about 5 s,
        // far above the goal of 0.7 s.
        while (!triggered() && std::chrono::steady_clock::now() - edge < std::chrono::seconds(5)) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const double latency = std::chrono::duration<double>(std::chrono::steady_clock::now() - edge).count();
        state.SetIterationTime(latency);
        worst = std::max(worst, latency);
        // Lowered again so that the next iteration has a rising edge to make.
        instrument.setInt(node("triggers/in/0/sim/state"), 0);
        // "triggered" falls back within two buffer periods.
        while (triggered() && std::chrono::steady_clock::now() - edge < std::chrono::seconds(2)) {
            // The limit of 2 s counts from the rising edge, so after a wait that ran into its 5 s
            // limit this loop is not entered.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    state.counters["latency_s"] = worst;
    module.finish();
}
BENCHMARK(BM_TriggeredLatency)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
