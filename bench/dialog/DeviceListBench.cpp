// One refresh of the session dialog's device list with discovery on: 1 000 instruments from 50 data
// servers of 20 each are turned into rows, merged with the table and rendered as the table body.
#include "dialog/DeviceSources.hpp"
#include "dialog/DeviceTable.hpp"
#include "dialog/DialogRendering.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace kelvor {
namespace {

constexpr int serverCount = 50;
constexpr int devicesPerServer = 20;

std::vector<DiscoveryServerEntry> discoveredServers(const std::string& status) {
    std::vector<DiscoveryServerEntry> servers;
    for (int s = 0; s < serverCount; ++s) {
        DiscoveryServerEntry server{"dataserver", {"10.0." + std::to_string(s) + ".1"}, 8004, 6, {}};
        for (int d = 0; d < devicesPerServer; ++d) {
            const std::string serial = "dev" + std::to_string(10000 + s * devicesPerServer + d);
            server.devices.push_back(
                {serial, "JXRAWG", "", {"1GbE", "USB"}, d % 4 == 0 ? "1GbE" : "", true, "", status, "PID"});
        }
        servers.push_back(std::move(server));
    }
    return servers;
}

DeviceRenderState renderState() {
    DeviceRenderState state;
    state.rules.discovery = true;
    state.rules.localOnly = false;
    state.rules.listAddresses = listLocalAddresses;
    state.rules.ownServerPort = 8004;
    state.serverType = "qoDataServer";
    return state;
}

std::string renderBody(const DeviceTable& table, const DeviceRenderState& state) {
    return tablePartFragment("tbody", "dialogDevicesBody", table.rows,
                             [&state](const DeviceRow& row) { return renderDeviceRow(row, state); });
}

// Every refresh finds every row changed: the worst case, a new table and the whole body sent.
void BM_MergeAndRenderChangedList(benchmark::State& state) {
    const DeviceRenderState render = renderState();
    const auto first = discoveredServers("Available");
    const auto second = discoveredServers("Busy");
    DeviceTable table("sd");
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        auto rows = rowsFromDiscovery(flip ? first : second, table.rows, render.rules.listAddresses,
                                      render.rules.ownServerPort);
        table.merge(std::move(rows), "", render.rules);
        benchmark::DoNotOptimize(renderBody(table, render));
    }
}
BENCHMARK(BM_MergeAndRenderChangedList)->Unit(benchmark::kMillisecond);

// The usual refresh: nothing changed, nothing rendered.
void BM_MergeUnchangedList(benchmark::State& state) {
    const DeviceRenderState render = renderState();
    const auto servers = discoveredServers("Available");
    DeviceTable table("sd");
    table.merge(
        rowsFromDiscovery(servers, table.rows, render.rules.listAddresses, render.rules.ownServerPort), "",
        render.rules);
    for (auto _ : state) {
        auto result = table.merge(
            rowsFromDiscovery(servers, table.rows, render.rules.listAddresses, render.rules.ownServerPort),
            "", render.rules);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_MergeUnchangedList)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvor
