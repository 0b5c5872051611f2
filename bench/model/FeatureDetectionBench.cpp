/*
 * Times how a newly made Device works out its features from the readings of an instrument with 10
 * 000 nodes. The listing is built once before the timed loop and only read inside it, so the cost
 * of making the strings stays out of the figure. Each pass starts from an empty Device, so nothing
 * found earlier can shorten it.
 */
#include "model/Device.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace kelvor {
namespace {

// A listing of about 10 000 nodes shaped like a large instrument: many units, each with branch and leaves,
// most of which no scan expression takes.
DeviceReadings largeListing() {
    DeviceReadings readings;
    readings.serial = "dev4711";
    readings.host = "127.0.0.1";
    readings.port = 8004;
    readings.clockBase = 60e6;
    readings.deviceType = "JXRLI";
    readings.activeInterface = "1GbE";
    readings.options = "PID\nBOX\n";
    const std::vector<std::string> leaves = {"enable",   "rate",       "timeconstant", "order",
                                             "harmonic", "phaseshift", "sinc",         "trigger",
                                             "sample",   "bypass",     "mode",         "value"};
    // Adds a branch node, its two selectors if asked for, and the twelve leaves: 15 nodes for each
    // demodulator, 13 for each unit of the other kinds.
    const auto unit = [&](const std::string& kind, std::size_t count, bool withSelects) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::string base = "/dev4711/" + kind + "/" + std::to_string(i);
            readings.nodes.push_back(base);
            if (withSelects) {
                readings.nodes.push_back(base + "/adcselect");
                readings.nodes.push_back(base + "/oscselect");
            }
            for (const auto& leaf : leaves) {
                readings.nodes.push_back(base + "/" + leaf);
            }
        }
    };
    unit("demods", 128, true);
    unit("oscs", 64, false);
    unit("sigins", 16, false);
    unit("sigouts", 16, false);
    unit("auxouts", 32, false);
    unit("pids", 64, false);
    unit("boxcars", 64, false);
    unit("inputpwas", 64, false);
    unit("cnts", 64, false);
    unit("auxins", 1, false);
    // Fills up to exactly 10 000 whatever the units add up to. At present they give 128 * 15 + 385
    // * 13 = 6925 nodes, so 3075 entries follow.
    for (std::size_t i = 0; readings.nodes.size() < 10'000; ++i) {
        readings.nodes.push_back("/dev4711/system/properties/entry" + std::to_string(i));
    }
    return readings;
}

void BM_DetectFeaturesOn10000Nodes(benchmark::State& state) {
    const DeviceReadings readings = largeListing();
    for (auto _ : state) {
        Device device;
        device.detectFeatures(readings);
        // Reading one count uses the result, so the detection cannot be optimized away.
        benchmark::DoNotOptimize(device.featureCount(Feature_enum::alldemods));
    }
    state.counters["nodes"] = static_cast<double>(readings.nodes.size());
}
BENCHMARK(BM_DetectFeaturesOn10000Nodes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvor
