// Building a tab of the device page, which a settings load does once per update request: every page
// reads its template, repeats its per-unit rows and makes its elements. And writing the whole row again.
#include "base/WebServerProperties.hpp"
#include "model/Device.hpp"
#include "model/SessionContext.hpp"
#include "model/UIConfig.hpp"
#include "support/CheckoutPaths.hpp"
#include "ui/HTMLColumn.hpp"
#include "ui/HTMLIdMap.hpp"
#include "ui/HTMLPathSubscriptionImpl.hpp"
#include "ui/HTMLRow.hpp"
#include "ui/HTMLTab.hpp"
#include "ui/ResponseChunk.hpp"
#include "ui/UiTestSession.hpp"

#include <benchmark/benchmark.h>

#include <deque>
#include <memory>
#include <string>

namespace kelvor {
namespace {

// A lock-in with eight demodulators and the shipped templates and configuration.
struct DevicePage {
    // The order matters here: the device is filled from the readings first, then the configuration
    // is loaded for it, then services gets both, and only after that are the column and row made.
    // The base member list runs in declaration order, so settings exists before config is built
    // from it.
    DevicePage()
        : subscription({}, [](const std::string&) {}),
          settings("127.0.0.1", {8006}, true, false, "127.0.0.1", 8005,
                   (kelvor::test::sourceDir() / "resources").string(), "", "", 0, 5),
          config(settings) {
        DeviceReadings readings;
        readings.serial = "dev4711";
        readings.deviceType = "JXRLI";
        readings.nodes.push_back("/dev4711/auxins/0");
        // Gives the paths /dev4711/demods/0 to /dev4711/demods/7.
        for (int i = 0; i < 8; ++i) {
            readings.nodes.push_back("/dev4711/demods/" + std::to_string(i));
        }
        device.detectFeatures(readings);
        config.loadDeviceConfig(device);
        services.settings = settings;
        services.device = device;
        // This takes the address of the page's own member, so a copy of a DevicePage would still
        // refer to the config of the first one.
        services.rules.uiConfig = OptionalService<UIConfig>(&config);
        column = std::make_shared<detail::HTMLColumn>("c0", "column", "mainframe", context);
        column->resize(1600, 900);
        row = column->addRow();
    }

    test::SessionStandIns services;
    HTMLPathSubscriptionImpl subscription;
    // Bound by its initializer, which runs after services and subscription are constructed because
    // they are declared above it. Keep that order.
    SessionContext context = services.bind(subscription);
    WebServerProperties settings;
    UIConfig config;
    Device device;
    std::shared_ptr<detail::HTMLColumn> column;
    std::shared_ptr<detail::HTMLRow> row;
};

void BM_AddAndCloseDemodulatorTab(benchmark::State& state) {
    DevicePage page;
    for (auto _ : state) {
        const auto tab = page.row->addTab("tab-demods.html", 0);
        benchmark::DoNotOptimize(tab.get());
        // Closing the tab in the same pass brings the row back to its starting state, so it does
        // not grow with the iteration count. The time reported is that of the pair.
        page.row->removeTab(tab->getId());
    }
}
BENCHMARK(BM_AddAndCloseDemodulatorTab)->Unit(benchmark::kMicrosecond);

void BM_RenderWholeRow(benchmark::State& state) {
    DevicePage page;
    page.row->addTab("tab-demods.html", 0);
    page.row->addTab("tab-oscs.html", 1);
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Without marking the column again, passes after the first would find nothing changed to
        // write.
        page.column->markChanged();
        ResponseChunkList chunks;
        page.column->renderIfChanged(chunks.addChunk(), chunks);
        for (const auto& chunk : chunks.getChunks()) {
            bytes += chunk.stream.str().size();
        }
    }
    // The sum already covers all passes, so it is not multiplied by the iterations: 10 passes of
    // 2000 bytes give 20000.
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_RenderWholeRow)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelvor
