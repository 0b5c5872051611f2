// One settings file saved while ten sessions show the Config tab on a folder of 200 settings files of
// 300 KB: every tab rescans the folder, and all rescans together read only the saved file, once. Memory:
// what the shared index holds, and how far the rescans raise the peak.
#include "base/TempFolder.hpp"
#include "base/WebServerProperties.hpp"
#include "dialog/HTMLTabConfig.hpp"
#include "model/DeviceTestSupport.hpp"
#include "support/BenchTime.hpp"
#include "ui/HTMLObjectSelect.hpp"
#include "ui/UiTestSession.hpp"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace kelvor {
namespace {

namespace fs = std::filesystem;

// A saved settings file: the head, then about 300 KB of device nodes.
void writeSettingsFile(const fs::path& file, int revision) {
    std::ofstream out(file, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<settings format=\"5\"><head><revision>" << revision
        << "</revision><modified>1700000000</modified><comment>bench</comment></head><deviceSettings>";
    const std::string node =
        "<node><path>/dev1001/demods/0/rate</path><value>1674.107142857</value></node>\n";
    for (std::size_t written = 0; written < 300 * 1024; written += node.size()) {
        out << node;
    }
    out << "</deviceSettings></settings>\n";
}

// A session showing the Config tab: its select of settings files filled from the folder.
struct ConfigTabSession {
    explicit ConfigTabSession(const WebServerProperties& settings) {
        ui.settings = settings;
        ui.device.detectFeatures(test::readingsOf("JXRLI", "", {}));
        tab =
            std::make_shared<detail::HTMLTabConfig>("cfg", "string", "page", ui.context.page,
                                                    ui.context.instrument, ui.context.watchers, ConfigRule());
        tab->init();
        for (const auto& [id, path] :
             {std::pair<std::string, std::string>{"cfgsettingsfilelist", "/local/settingsfilelist"},
              {"cfgrecdrive", "/local/streamingdrivesel"}}) {
            auto select = std::make_shared<HTMLObjectSelect>(id, "string", "cfg", ui.context.page,
                                                             ui.context.instrument, ConfigRule(),
                                                             std::vector<std::string>{path});
            select->init();
            tab->addChild(select, {path});
        }
        tab->onChildrenConstructed();
    }

    test::UiTestSession ui;
    std::shared_ptr<detail::HTMLTabConfig> tab;
};

long peakKilobytesNow() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_ConfigTabsRescanAfterOneSave(benchmark::State& state) {
    test::TempFolder folder;
    const int files = static_cast<int>(bench::benchSize(200));
    for (int i = 0; i < files; ++i) {
        writeSettingsFile(folder.path() / ("run" + std::to_string(i) + ".xml"), 0);
    }
    const WebServerProperties settings("127.0.0.1", {8006}, false, false, "127.0.0.1", 8004, "",
                                       folder.path().string(), folder.path().string(), 0, 6);
    std::vector<std::unique_ptr<ConfigTabSession>> sessions;
    for (int i = 0; i < 10; ++i) {
        sessions.push_back(std::make_unique<ConfigTabSession>(settings));
    }
    // The rescans' own growth: the sessions themselves are made before.
    const long before = peakKilobytesNow();
    const auto index = SettingsFolderIndex::forFolder(folder.path().string());
    const std::size_t readBefore = index->filesRead();
    int revision = 0;
    for (auto _ : state) {
        state.PauseTiming();
        writeSettingsFile(folder.path() / "run0.xml", ++revision);
        state.ResumeTiming();
        for (const auto& session : sessions) {
            session->tab->onSettingsUpdate({});
        }
    }
    state.counters["files_read_per_save"] =
        static_cast<double>(index->filesRead() - readBefore) / static_cast<double>(state.iterations());
    state.counters["index_bytes"] = static_cast<double>(index->cachedBytes());
    state.counters["peak_growth_kB"] = static_cast<double>(peakKilobytesNow() - before);
}
BENCHMARK(BM_ConfigTabsRescanAfterOneSave)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvor
