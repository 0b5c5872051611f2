/*
 * Times the building of a path index map from 10 000 listed paths, where the index of each match
 * is computed by rules read from an XML file. The rules are written to a temporary file, and each
 * pass loads them into a new SignalProps with the clock paused. Only fetching the map, building it
 * and reading its size are timed.
 */
#include "model/PathIndexMap.hpp"
#include "model/SignalProps.hpp"

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace kelvor {
namespace {

// Demodulator samples with signals whose texts compute from the path, like the shipped rules.
constexpr const char* kRules = R"xml(<signalProps>
  <branchRule match="/(dev[0-9]+)/demods/([0-9]+)/sample">
    <display>Demod ${p2+1}</display>
    <unitCalcSelector>DEMOD</unitCalcSelector><featureIndex>${p2}</featureIndex>
    <signalGroup>
      <signalRule name="x"><display>Demod ${p2+1} X</display><scopeIndex>${p2*16}</scopeIndex></signalRule>
      <signalRule name="y"><display>Demod ${p2+1} Y</display><scopeIndex>${p2*16+1}</scopeIndex></signalRule>
      <signalRule name="r"><display>Demod ${p2+1} R</display><scopeIndex>${p2*16+2}</scopeIndex></signalRule>
      <signalRule name="theta"><display>Demod ${p2+1} Theta</display><scopeIndex>${p2*16+3}</scopeIndex>
      </signalRule>
    </signalGroup>
  </branchRule>
  <leafRule match="/(dev[0-9]+)/sigins/([0-9]+)/.*"><display>Signal Input ${p2+1}</display>
    <scopeIndex>${p2+1000}</scopeIndex></leafRule>
</signalProps>)xml";

// 10 000 listed paths: every tenth a demodulator sample, the rest settings of inputs and demodulators.
std::vector<std::string> listedPaths() {
    std::vector<std::string> paths;
    // The size is checked once per round and each round adds ten paths, so the list ends at
    // exactly 10 000 after i = 999.
    for (int i = 0; paths.size() < 10000; ++i) {
        paths.push_back("/dev1234/demods/" + std::to_string(i) + "/sample");
        for (const char* setting : {"rate", "order", "timeconstant", "enable", "harmonic"}) {
            paths.push_back("/dev1234/demods/" + std::to_string(i) + "/" + setting);
        }
        for (const char* setting : {"range", "ac", "imp50", "diff"}) {
            paths.push_back("/dev1234/sigins/" + std::to_string(i) + "/" + setting);
        }
    }
    return paths;
}

void BM_PathIndexMapBuildWithSignals(benchmark::State& state) {
    const auto file =
        std::filesystem::temp_directory_path() / ("kelvor-bench-" + std::to_string(::getpid()) + ".xml");
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // the first SignalProps reads it.
    std::ofstream(file) << kRules;
    const std::vector<std::string> paths = listedPaths();
    // Signals are addressed as the sample path, a dot and the signal's name. The index comes from
    // scopeIndex: for demodulator 3, y gives 3 * 16 + 1 = 49.
    const PathIndexRule rule{true, R"(/dev1234/(demods/[0-9]+/sample\.(x|y|r|theta)|sigins/[0-9]+/range))",
                             "scopeIndex"};
    std::optional<SignalProps> props;
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh table: a session builds each map once, with empty caches.
        props.reset();
        props.emplace(file);
        state.ResumeTiming();
        // The reference comes from the current props and must not be kept beyond the pass, as the
        // next reset destroys them.
        PathIndexMap& map = props->getPathIndexMap("scope-signal-select");
        map.build(rule, paths, *props);
        benchmark::DoNotOptimize(map.indexMap().size());
    }
    props.reset();
    std::filesystem::remove(file);
    // Counts listed paths, not matches, so the reported rate is paths looked at per second.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(paths.size()));
}
BENCHMARK(BM_PathIndexMapBuildWithSignals)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvor
