#include "PlotFixture.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

namespace kelvor {
namespace {

using test::PlotFixture;

// A whole plot frame as the session sends it after a resize or a window change: both axes, the 19
// buttons of the two bars, four cursors, the legend with two waves, the shortcut panel.
void BM_FullPlotFrame(benchmark::State& state) {
    PlotFixture fixture;
    fixture.display.plotShortcuts = true;
    fixture.plot->addPoints("/dev1/demods/0/sample", "x", {{0, 0}});
    fixture.plot->addPoints("/dev1/demods/1/sample", "r", {{0, 0}});
    std::size_t largest = 0;
    for (auto _ : state) {
        fixture.plot->markChanged();
        const std::string frame = fixture.render();
        largest = std::max(largest, frame.size());
        benchmark::DoNotOptimize(frame.data());
    }
    state.counters["bytes"] = static_cast<double>(largest);
}

// One step of a live cursor drag: the pan command, then the render of what changed. Dragging the first
// cursor (0) also sends the second one's two lines, since its difference changes; dragging the second (1)
// sends only its own. Reports the step and its largest fragment.
void BM_LiveCursorDragStep(benchmark::State& state) {
    PlotFixture fixture;
    fixture.write("/local/p1/cursor/vert/0", 2.0);
    fixture.write("/local/p1/cursor/vert/1", 4.0);
    fixture.render();
    const std::string dragged = state.range(0) == 0 ? "p1c0xhx" : "p1c1xhx";
    int32_t dx = 0;
    std::size_t largest = 0;
    std::size_t largestFragment = 0;
    for (auto _ : state) {
        dx = dx % 200 + 1;
        fixture.plot->pan(dx, 0, dragged, 0.0, true);
        const std::string step = fixture.render();
        largest = std::max(largest, step.size());
        for (std::size_t at = step.find("<data"); at != std::string::npos;) {
            const std::size_t next = step.find("<data", at + 1);
            largestFragment = std::max(largestFragment, (next == std::string::npos ? step.size() : next) - at);
            at = next;
        }
        benchmark::DoNotOptimize(step.data());
    }
    state.counters["bytes"] = static_cast<double>(largest);
    state.counters["fragmentBytes"] = static_cast<double>(largestFragment);
}

BENCHMARK(BM_FullPlotFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LiveCursorDragStep)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelvor
