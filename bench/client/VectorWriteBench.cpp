// Vector write of 1 MiB of doubles to the simulated data server over loopback, acknowledgements pipelined.

#include <benchmark/benchmark.h>

#include <vector>

#include "client/ConnectionStateImpl.hpp"
#include "support/BenchTime.hpp"
#include "support/SimulatedDataServer.hpp"

namespace kelvor::test {
namespace {

// Cold: the first write on a new connection.
void BM_VectorWrite1MiBOfDoubles(benchmark::State& state, bench::Figure figure) {
    SimulatedDataServer sim({"--device", "JXR:JXRAWG@dev1001"});
    ConnectionStateImpl connection;
    connection.connect("127.0.0.1", sim.port(), QO_API_LEVEL_5);
    const std::vector<double> values((1u << 20) / sizeof(double), 0.25);
    const auto write = [&] {
        connection.vectorWrite("/dev1001/awgs/0/waveform/waves/0", values.data(),
                               QO_VECTOR_ELEMENT_TYPE_DOUBLE, values.size());
    };
    bench::warmUpFor(figure, write);
    for (auto _ : state) {
        write();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(values.size() * sizeof(double)));
}

BENCHMARK_CAPTURE(BM_VectorWrite1MiBOfDoubles, cold, bench::Figure::cold)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_VectorWrite1MiBOfDoubles, steady, bench::Figure::steady)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace kelvor::test
