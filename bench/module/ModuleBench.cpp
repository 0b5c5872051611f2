// queueData with 8 demodulator nodes at several chunk sizes (it moves chunk lists, so the size must not
// count); a recording paced at 50 MB/s of samples into MAT files (counters: MB_per_s of samples written,
// max_queued chunks seen by the session); a hand-over with a module thread that has ended.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include <boost/make_shared.hpp>
#include "base/TempFolder.hpp"
#include "client/QOAPIException.hpp"
#include "module/SaveEngine.hpp"

#include "node/Data.hpp"
#include "node/NodeTree.hpp"
#include "support/BenchTime.hpp"
#include "support/SimulatedDataServer.hpp"

namespace {

using namespace kelvor;

constexpr int kNodes = 8;

test::SimulatedDataServer& server() {
    static test::SimulatedDataServer instance;
    return instance;
}

ModuleServer address() {
    return {"127.0.0.1", server().port(), 5};
}

// Eight demodulator nodes of one chunk with `samples` samples each, time stamps going on from `first`.
void fill(DAQNodeTree& tree, int64_t samples, uint64_t first) {
    for (int n = 0; n < kNodes; ++n) {
        qoNodePtr& node = tree["/dev1001/demods/" + std::to_string(n) + "/sample"];
        if (!node) {
            node = boost::make_shared<qoData<qoDemodSample>>(1);
        }
        auto& data = static_cast<qoData<qoDemodSample>&>(*node);
        if (data.chunks.empty()) {
            data.addChunks(1);
        }
        auto& chunk = data.chunks.back()->data;
        chunk.resize(static_cast<std::size_t>(samples));
        for (int64_t i = 0; i < samples; ++i) {
            chunk[static_cast<std::size_t>(i)].timestamp = first + static_cast<uint64_t>(i) * 100;
            chunk[static_cast<std::size_t>(i)].x = static_cast<double>(i);
        }
    }
}

std::vector<std::string> nodePaths() {
    std::vector<std::string> paths;
    for (int n = 0; n < kNodes; ++n) {
        paths.push_back("/dev1001/demods/" + std::to_string(n) + "/sample");
    }
    return paths;
}

void BM_QueueData(benchmark::State& state) {
    test::TempFolder folder;
    // The smoke run only shows that it runs: ASan makes the large fills take minutes.
    const int64_t samples = bench::smokeRun() ? std::min<int64_t>(state.range(0), 1000) : state.range(0);
    std::unique_ptr<SaveEngine> engine;
    DAQNodeTree data, recycled;
    const std::vector<StreamingTransition> batch{{0, true, true, 0, ";", "", folder.path().string()}};
    int queued = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!engine || queued == 4) {
            // The thread does not run: a fresh engine every few hand-overs keeps the queue below its cap.
            engine =
                std::make_unique<SaveEngine>(nullptr, address(), ModuleFolders{folder.path().string(), ""});
            queued = 0;
        }
        data.clear();
        fill(data, samples, 0);
        state.ResumeTiming();
        engine->setStreamingNodes(nodePaths());
        benchmark::DoNotOptimize(engine->queueData(data, batch, 1, recycled));
        ++queued;
    }
    state.counters["samples_per_node"] = static_cast<double>(samples);
}
BENCHMARK(BM_QueueData)->Arg(1000)->Arg(100000)->Arg(1000000)->Iterations(40)->Unit(benchmark::kMicrosecond);

void BM_RecordPaced(benchmark::State& state) {
    // 50 MB/s of 64-byte samples over 8 nodes, handed over every 100 ms as a session does.
    constexpr double kBytesPerSecond = 50e6;
    constexpr auto kPeriod = std::chrono::milliseconds(100);
    const int64_t samplesPerNode =
        static_cast<int64_t>(kBytesPerSecond * 0.1 / sizeof(qoDemodSample) / kNodes);
    const auto seconds = state.range(0);
    for (auto _ : state) {
        test::TempFolder folder;
        SaveEngine engine(nullptr, address(), ModuleFolders{folder.path().string(), "bench"});
        engine.start();
        engine.execute();
        DAQNodeTree data, recycled;
        int64_t maxQueued = 0;
        uint64_t first = 0;
        const auto begin = std::chrono::steady_clock::now();
        auto next = begin;
        const int64_t handOvers = bench::smokeRun() ? 2 : seconds * 10;
        for (int64_t i = 0; i < handOvers; ++i) {
            data.recycleChunks(recycled, 1);
            fill(data, samplesPerNode, first);
            first += static_cast<uint64_t>(samplesPerNode) * 100;
            const std::vector<StreamingTransition> batch{
                i == 0 ? StreamingTransition{0, true, false, 0, ";", "", folder.path().string()}
                       : StreamingTransition{0, true, true, 0, ";", "", folder.path().string()}};
            engine.setStreamingNodes(nodePaths());
            maxQueued = std::max(maxQueued, engine.queueData(data, batch, 1, recycled));
            next += kPeriod;
            std::this_thread::sleep_until(next);
        }
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        // A released engine's thread ends its current pass on its own: wait, so that it neither writes into
        // a removed folder nor outlives the process's static data.
        engine.stop();
        while (!engine.isFinished()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        state.counters["MB_per_s"] =
            static_cast<double>(handOvers * samplesPerNode * kNodes * sizeof(qoDemodSample)) / elapsed / 1e6;
        state.counters["max_queued"] = static_cast<double>(maxQueued);
    }
}
BENCHMARK(BM_RecordPaced)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HandOverWithEndedThread(benchmark::State& state) {
    test::TempFolder folder;
    SaveEngine engine(nullptr, address(), ModuleFolders{folder.path().string(), ""});
    engine.start();
    engine.stop();
    while (!engine.isFinished()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (auto _ : state) {
        engine.execute();
        try {
            engine.finish();
        } catch (const QOAPIException&) {
            // The ended thread never acknowledges: what counts is how soon the caller knows.
        }
    }
}
BENCHMARK(BM_HandOverWithEndedThread)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
