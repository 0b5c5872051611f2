// The AWG module against the simulator: one compile of a 10000-line program and the upload of its image,
// from the request to the checksum the module reports. Run in a Release build.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>

#include "base/TempFolder.hpp"
#include "module/AwgModule.hpp"
#include "node/Data.hpp"
#include "node/NodeTree.hpp"
#include "support/BenchTime.hpp"
#include "support/SimulatedDataServer.hpp"

namespace {

using namespace kelvor;

// Started at the first call and kept until the process ends, so its start is not part of a timed
// pass.
test::SimulatedDataServer& awgBenchServer() {
    static test::SimulatedDataServer instance({"--device", "KX2LI:AWG@dev2001"});
    return instance;
}

// The result tree holds the parameter without the module's name in front. The cast is unchecked,
// so this is only for integer parameters.
int64_t awgParameter(AwgModule& module, const std::string& name) {
    DAQNodeTree tree;
    module.get("awgModule/" + name, tree);
    return static_cast<qoData<CoreInteger>&>(*tree["/" + name]).getLastValue().value;
}

// The first two lines count as well, so the text has exactly `lines` lines: 9998 assignments for
// 10000. The pass number makes each text differ from the one before.
std::string programOfLines(int64_t lines, int64_t pass) {
    std::string text = "// pass " + std::to_string(pass) + "\nvar a = 0;\n";
    for (int64_t line = 2; line < lines; ++line) {
        text += "a = a + " + std::to_string(line % 97) + ";\n";
    }
    return text;
}

void BM_AwgCompileAndUpload(benchmark::State& state) {
    test::TempFolder folder;
    auto device = std::make_shared<SessionDevice>();
    device->set("dev2001");
    AwgModule module(nullptr, {"127.0.0.1", awgBenchServer().port(), 5}, {folder.path().string(), ""}, device);
    module.start();
    module.set("awgModule/device", std::string("dev2001"));
    module.execute();
    const int64_t lines = bench::benchSize(state.range(0));
    int64_t pass = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string program = programOfLines(lines, ++pass);
        // Without this the 0 left by the previous pass would end the wait below at once.
        module.set("awgModule/elf/status", int64_t{-1});
        state.ResumeTiming();
        module.set("awgModule/compiler/sourcestring", program);
        while (awgParameter(module, "elf/status") != 0) {
            // A failed compile never brings the awaited 0, so it has to end the wait itself. The
            // break leaves only this inner loop.
            if (awgParameter(module, "compiler/status") == 1) {
                state.SkipWithError("the program did not compile");
                break;
            }
            // Checking every 200 microseconds can add about that much to a pass.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    module.stop();
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_AwgCompileAndUpload)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
