#include "DevicePageTable.hpp"

#include <benchmark/benchmark.h>

namespace kelvor::test {
namespace {

// The largest simulated instrument: a JXR with every unit kind the simulator serves.
DeviceReadings largestReadings() {
    return readingsOf("JXRAWG", "RQ\nPID\nMOD",
                      joined({selectableDemods(8), units("oscs", 4), units("sigins", 2), units("sigouts", 2),
                              units("auxouts", 4), units("triggers/in", 4), units("pids", 4), units("mods", 2),
                              {"/dev1234/plls/0/setpoint", "/dev1234/plls/1/setpoint"}, units("awgs", 1),
                              units("aucarts", 2), units("aupolars", 2), units("system/preset/records", 3)}));
}

// Construction, init with every binding and lock, and the first pass that tells the page its values.
void BM_DeviceHandlerInit(benchmark::State& state) {
    const DeviceReadings readings = largestReadings();
    for (auto _ : state) {
        DevicePage page(readings);
        benchmark::DoNotOptimize(page.handler.get());
    }
}
BENCHMARK(BM_DeviceHandlerInit)->Unit(benchmark::kMillisecond);

// One session turn that brings a new status word: every light is decoded and told in that turn.
void BM_StatusTurn(benchmark::State& state) {
    DevicePage page(largestReadings());
    int64_t flags = 0;
    for (auto _ : state) {
        flags ^= 0b101 | (int64_t{1} << 7) | (int64_t{1} << 21);
        page.table.instrument("/dev1234/status/flags/binary", flags);
        page.table.pass();
        benchmark::DoNotOptimize(page.intAt("/local/status/clkfail"));
    }
}
BENCHMARK(BM_StatusTurn)->Unit(benchmark::kMicrosecond);

// One amplitude entry in dBm until the page is quiet; counts the instrument writes it caused.
void BM_AmplitudeEdit(benchmark::State& state) {
    DevicePage page(largestReadings());
    page.table.browser("/local/outampsel/0", int64_t{2});
    page.table.settle();
    double entry = 0.0;
    std::size_t edits = 0;
    for (auto _ : state) {
        entry = entry == 0.0 ? 3.0 : 0.0;
        page.table.browser("/local/dev1234/sigouts/0/amplitudes/3", entry);
        page.table.settle();
        ++edits;
    }
    state.counters["writes_per_edit"] =
        static_cast<double>(page.table.writes.size()) / static_cast<double>(std::max<std::size_t>(edits, 1));
}
BENCHMARK(BM_AmplitudeEdit)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelvor::test
