#include "PlotFixture.hpp"
#include "plot/SignalGroupLimits.hpp"

#include <benchmark/benchmark.h>
#include <boost/property_tree/ptree.hpp>

#include <string>
#include <vector>

namespace kelvor {
namespace {

using test::PlotFixture;

constexpr std::size_t kSignals = signalGroupLimits::kMaxGroupsPerPlot;

std::string signalPath(std::size_t i) {
    return "/dev1/auxins/" + std::to_string(i) + "/sample";
}

// 64 signals, each of a unit of its own, so each in a group of its own.
void fillGroups(PlotFixture& fixture) {
    for (std::size_t i = 0; i < kSignals; ++i) {
        fixture.plot->addPoints(signalPath(i), "v", {{0, 0}}, true, "U" + std::to_string(i));
        fixture.plot->availableNodes.insert(signalPath(i));
    }
}

// A group update of 64 signals in 64 groups that changes the groups: the last signal leaves the plot and
// comes back in turns, so each update places it, selects a group and rebuilds the waves and their colours.
void BM_GroupUpdate(benchmark::State& state) {
    PlotFixture fixture;
    fillGroups(fixture);
    const std::vector<PlotSignal> all = fixture.plot->getSignals();
    const std::vector<PlotSignal> fewer(all.begin(), all.end() - 1);
    bool full = true;
    for (auto _ : state) {
        full = !full;
        fixture.plot->setSignals(full ? all : fewer);
    }
    state.counters["groups"] = static_cast<double>(fixture.plot->getGroups()->size());
}

// The group update when nothing changed, as a wave's unit check runs it.
void BM_GroupUpdateUnchanged(benchmark::State& state) {
    PlotFixture fixture;
    fillGroups(fixture);
    for (auto _ : state) {
        fixture.plot->updateGroups();
    }
}

// Loading the groups of such a plot, after the data server listed its nodes (the listing is the test
// plot's list here).
void BM_LoadGroups(benchmark::State& state) {
    PlotFixture fixture;
    fillGroups(fixture);
    boost::property_tree::ptree saved;
    fixture.plot->save(saved);
    for (auto _ : state) {
        fixture.plot->load(saved, 4);
    }
    state.counters["signals"] = static_cast<double>(fixture.plot->getSignals().size());
}

BENCHMARK(BM_GroupUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GroupUpdateUnchanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadGroups)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelvor
