// How much of a core the simulator needs to stream eight demodulators at 200 kSa/s each to one client.
// The client drains the stream; the simulator's CPU time is read from /proc/<pid>/stat over a fixed
// wall-clock window. Counters: sim_cores (CPU seconds per second), samples_per_s (received), MB_per_s.

#include "client/LittleEndian.hpp"
#include "support/BenchTime.hpp"
#include "support/ProcessCpu.hpp"
#include "support/SimProtocolClient.hpp"
#include "support/SimulatedDataServer.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

using namespace kelvor;
using namespace kelvor::test;
using namespace std::chrono_literals;

// Reads events for a while; returns demodulator samples and bytes received.
std::pair<std::uint64_t, std::uint64_t> drain(SimProtocolClient& client, std::chrono::steady_clock::duration time) {
    std::uint64_t samples = 0, bytes = 0;
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
        if (const auto message = client.read(100ms)) {
            bytes += 12 + message->payload.size();
            if (message->payload.size() >= 6 && readLittleEndian<std::uint16_t>(message->payload.data()) == 3) {
                samples += readLittleEndian<std::uint32_t>(message->payload.data() + 2);
            }
        }
    }
    return {samples, bytes};
}

void BM_SimulatorStreamsEightDemodulatorsAt200kSa(benchmark::State& state) {
    // KX2IS: the KX2 family member with eight demodulators.
    SimulatedDataServer server({"--device", "KX2IS@dev1001"});
    SimProtocolClient client(server.port());
    client.handshake();
    for (int demod = 0; demod < 8; ++demod) {
        const std::string base = "/dev1001/demods/" + std::to_string(demod) + "/";
        client.setInteger(base + "enable", 1);
        client.setDouble(base + "rate", 200e3);
    }
    client.subscribe("/dev1001/demods/*/sample");
    drain(client, bench::benchTime(1s));  // settle

    for (auto _ : state) {
        const auto window = bench::benchTime(std::chrono::seconds(state.range(0)));
        const double cpuBefore = bench::processCpuSeconds(server.pid());
        const auto start = std::chrono::steady_clock::now();
        const auto [samples, bytes] = drain(client, window);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = bench::processCpuSeconds(server.pid()) - cpuBefore;
        state.SetIterationTime(wall);
        state.counters["sim_cores"] = cpu / wall;
        state.counters["samples_per_s"] = static_cast<double>(samples) / wall;
        state.counters["MB_per_s"] = static_cast<double>(bytes) / wall / 1e6;
    }
}
BENCHMARK(BM_SimulatorStreamsEightDemodulatorsAt200kSa)->Arg(5)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
