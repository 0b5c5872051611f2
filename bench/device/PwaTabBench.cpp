#include "daq/DAQConnection.hpp"
#include "figure/PlotterFixture.hpp"
#include "support/SimulatedDataServer.hpp"
#include "device/HTMLTabBox.hpp"
#include "node/Data.hpp"
#include "node/PwaWave.hpp"

#include <benchmark/benchmark.h>

#include <boost/make_shared.hpp>

#include <numbers>

namespace kelvor::test {
namespace {

// A wave of 1024 bins at the frequency, as the data server delivers one.
boost::shared_ptr<qoData<qoPwaWave>> pwaWaveNode(double frequency, uint64_t timestamp) {
    qoPwaWave wave;
    wave.timestamp = timestamp;
    wave.frequency = frequency;
    wave.commensurable = 1;
    wave.bins.resize(1024);
    for (std::size_t k = 0; k < wave.bins.size(); ++k) {
        wave.bins[k].binphase = 2.0 * std::numbers::pi * static_cast<double>(k) / 1024.0;
        wave.bins[k].x = k < 102 ? 1.0 : 0.0;
        wave.bins[k].y = 0.0;
    }
    auto node = boost::make_shared<qoData<qoPwaWave>>(1);
    node->addChunks(1);
    node->lastDataChunk().data.push_back(std::move(wave));
    node->setLastChunkTimestamp(timestamp);
    return node;
}

// What the boxcar tab does with each wave beside drawing it: the header into the page, the time view's
// range and time fields from a frequency that moves, the y range from the input's range, and the update
// pass for what changed (its writes to the simulator included). At 100 waves per second the budget is 5 %
// of a core: 500 us per wave.
void BM_BoxTabWave(benchmark::State& state) {
    // The simulator answers the tab's writes; the waves come straight into the session's tree.
    SimulatedDataServer server({"--device", "JXRLI:BOX@dev1234"});
    DAQConnection connection("127.0.0.1", server.port(), QO_API_LEVEL_5);
    connection.connect();
    LayoutTestSession session("", readDeviceReadings(connection, "dev1234"), shippedResources, &connection);
    SignalProps props(shippedResources / "qoSignalProps.xml");
    session.rules.signalProps = OptionalService<SignalProps>(&props);
    auto tab = std::make_shared<detail::HTMLTabBox>("t4box0", "string", "t4", session.context.page,
                                                    session.context.instrument);
    tab->registerId();
    tab->init();
    session.pass();
    session.subscription.set("/local/t4box0/pwatransformation", int64_t{1});
    session.pass();
    const std::string path = "/dev1234/inputpwas/0/wave";
    uint64_t timestamp = 1;
    for (auto _ : state) {
        ++timestamp;
        session.tree[path] = pwaWaveNode(timestamp % 2 == 0 ? 10000.0 : 10001.0, timestamp);
        // Every wave also brings a new y range, as after a change of the input's range.
        tab->onChangeInputRange("");
        tab->onChangeWave(path);
        session.pass();
    }
}
BENCHMARK(BM_BoxTabWave)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelvor::test
