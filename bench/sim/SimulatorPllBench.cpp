// How much of a core the simulator's phase-locked loop costs: the simulator's CPU use over a fixed window
// with one loop locked on the resonator, less its use over the same window with the loop off. The loop
// runs at the rate given (the advisor's for a 100 Hz bandwidth, and the instrument's highest), with the
// gains the advisor finds for 100 Hz. Counters: idle_cores and pll_cores (CPU seconds per second), pll_share
// (their difference, the loop's own cost).

#include "module/DAQBwTc.hpp"
#include "support/BenchTime.hpp"
#include "support/ProcessCpu.hpp"
#include "support/SimProtocolClient.hpp"
#include "support/SimulatedDataServer.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace kelvor;
using namespace std::chrono_literals;

// CPU seconds per second of the simulator over the window.
double simulatorCores(const test::SimulatedDataServer& server, std::chrono::nanoseconds window) {
    const double before = bench::processCpuSeconds(server.pid());
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(window);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return (bench::processCpuSeconds(server.pid()) - before) / wall;
}

void BM_SimulatorRunsOneLockedPll(benchmark::State& state) {
    test::SimulatedDataServer server({"--device", "JXRLI:PID@dev1001"});
    test::SimProtocolClient client(server.port());
    client.handshake();
    const std::string pll = "/dev1001/plls/0/";
    client.setDouble(pll + "center", 99980.0);
    client.setDouble(pll + "rate", static_cast<double>(state.range(0)));
    client.setInteger(pll + "order", 4);
    client.setDouble(pll + "timeconstant", DemodulatorFilter(4).convertTcBw3dB(194.631606));
    client.setDouble(pll + "p", -172.3550192240574 / 180.0);
    client.setDouble(pll + "i", 2.031882781532929e-05 / (-180.0 / 14062500.0));
    const auto window = bench::benchTime(std::chrono::seconds(5));

    for (auto _ : state) {
        client.setInteger(pll + "enable", 0);
        const double idle = simulatorCores(server, window);
        client.setInteger(pll + "enable", 1);
        std::this_thread::sleep_for(bench::benchTime(1s));  // locks
        const double running = simulatorCores(server, window);
        state.SetIterationTime(std::chrono::duration<double>(window).count() * 2);
        state.counters["idle_cores"] = idle;
        state.counters["pll_cores"] = running;
        state.counters["pll_share"] = running - idle;
    }
}
BENCHMARK(BM_SimulatorRunsOneLockedPll)
    ->Arg(109863)
    ->Arg(14062500)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
