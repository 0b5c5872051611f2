// The AWG tab: one keystroke of a 200 KB program from the command to the end of the session's pass, and
// the source list rebuilt over 1000 files.
#include "DevicePageTable.hpp"
#include "base/TempFolder.hpp"
#include "device/AwgSourceFolder.hpp"
#include "device/HTMLTabAwg.hpp"
#include "model/CmdParser.hpp"
#include "ui/HTMLObjectSelect.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

namespace kelvor::test {
namespace {

// The members are destroyed in reverse order: the tab and the select go before the page whose
// context they were given, and the data folder goes last.
struct AwgBenchPage {
    TempFolder data;
    DevicePage page{jxrReadings("AWG")};
    std::shared_ptr<HTMLObjectSelect> select;
    std::shared_ptr<detail::HTMLTabAwg> tab;

    AwgBenchPage() {
        // The source folder and the data path are set before the tab exists, so its init already
        // finds both in place.
        std::filesystem::create_directories(data.path() / "awg" / "src");
        page.services.settings.dataPath = data.path().string();
        select = std::make_shared<HTMLObjectSelect>("awgtab0awg0sourcefilelist", "string", "awgtab0", page.context.page,
                                                    page.context.instrument, ConfigRule{},
                                                    std::vector<std::string>{"/local/awgtab0/awgs/0/awgsourcefilelist"});
        select->registerId();
        tab = std::make_shared<detail::HTMLTabAwg>("awgtab0", "", "", page.context.page, page.context.instrument,
                                                   OptionalService<FolderWatch>());
        tab->init();
        tab->onChildrenConstructed();
        // Settling here finishes the work that the set-up caused, which would otherwise fall into
        // the first timed iteration.
        page.table.settle();
    }
};

void BM_AwgKeystroke200KB(benchmark::State& state) {
    AwgBenchPage awg;
    std::string program;
    // Appends whole lines until 204800 bytes are reached, so the program overshoots by less than
    // one line. The number in each line is its byte offset, which makes every line different.
    while (program.size() < 200 * 1024) {
        program += "playWave(sine(1024, 1.0, 0, 4)); // line " + std::to_string(program.size()) + "\n";
    }
    CmdParser command("program_changed", "awgtab0", "");
    char typed = 'a';
    for (auto _ : state) {
        // The first keystroke replaces the final newline with 'b'; later ones step on to 'z' and
        // wrap to 'a'. Each program thus differs from the one before while its length stays the
        // same.
        program.back() = typed = typed == 'z' ? 'a' : static_cast<char>(typed + 1);
        command.data = {program};
        awg.tab->action(command);
        awg.page.table.settle();
    }
    state.counters["bytes"] = static_cast<double>(program.size());
}
BENCHMARK(BM_AwgKeystroke200KB)->Unit(benchmark::kMicrosecond);

void BM_AwgListSourceFiles(benchmark::State& state) {
    AwgBenchPage awg;
    const int64_t files = state.range(0);
    for (int64_t i = 0; i < files; ++i) {
        // The temporary stream closes at the end of the statement, so each file is complete on
        // disk before the timing starts.
        std::ofstream(awg.data.path() / "awg" / "src" / ("program" + std::to_string(i) + ".seqc")) << "wait(1);\n";
    }
    for (auto _ : state) {
        // Calls the handler directly and does not settle the table, so the figure holds the work
        // of the call itself and no later pass.
        awg.tab->onChangeEdited("");
    }
    state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_AwgListSourceFiles)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvor::test
