/*
 * Times the AWG compiler at two depths: a generated program taken from text to an image file, and
 * the register stage run on a hand-built instruction list. Inputs are built before the timed loop,
 * so their cost stays out of the figures. Both benchmarks hold compileMutex() throughout, because
 * they set the output stream or the target through free functions rather than on an object of
 * their own.
 */
#include "BenchMemory.hpp"
#include "awg/AWGCompiler.hpp"
#include "awg/CompileToImage.hpp"
#include "awg/AsmCommands.hpp"
#include "awg/CompileMutex.hpp"
#include "awg/CompilerOutput.hpp"
#include "awg/Optimize.hpp"
#include "awg/TargetParameters.hpp"
#include "awg/Wavetable.hpp"
#include "support/BenchTime.hpp"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>

namespace kelvor {
namespace {

// A straight-line program of VAR arithmetic, digital I/O and waits: about two virtual registers a line.
std::string straightLineProgram(int lines) {
    std::string text = "var a = 1;\nvar b = 2;\nvar c = 3;\n";
    // Counting starts at 3 because the declarations are the first three lines: i = 3 gives the
    // subtraction, 4 the assignment to a, 5 setDIO(a + 5) and 6 the wait.
    for (int i = 3; i < lines; ++i) {
        switch (i % 4) {
            case 0:
                text += "a = a + b * 3;\n";
                break;
            case 1:
                text += "setDIO(a + " + std::to_string(i) + ");\n";
                break;
            case 2:
                text += "wait(b);\n";
                break;
            default:
                text += "c = c - a;\n";
        }
    }
    return text;
}

// The whole road of the AWG module: code generation, optimiser, assembler and the ELF image.
void BM_CompileStraightLineProgramToImage(benchmark::State& state) {
    const std::lock_guard lock(compileMutex());
    std::ostringstream discarded;
    // The stream must outlive its registration, so the pointer is cleared below before discarded
    // goes out of scope.
    setCompilerOutput(&discarded);
    const std::string program = straightLineProgram(static_cast<int>(bench::benchSize(state.range(0))));
    // The process id in the name keeps parallel benchmark processes from writing over each other's
    // image.
    const std::string image =
        (std::filesystem::temp_directory_path() / ("awg-bench-" + std::to_string(::getpid()) + ".elf")).string();
    for (auto _ : state) {
        bench::compileToImage(program, image);
    }
    std::filesystem::remove(image);
    setCompilerOutput(nullptr);
    state.counters["peak_rss_MB"] = peakRssMegabytes();
}
BENCHMARK(BM_CompileStraightLineProgramToImage)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

// Register allocation alone: a chain of short-lived registers, each read by the next, and a few
// long-lived ones read at the end.
void BM_AllocateRegisters(benchmark::State& state) {
    const std::lock_guard lock(compileMutex());
    setTargetAndLanguage("quillan", "en");
    AsmCommands commands(std::make_shared<Wavetable>());
    AsmList list;
    const auto entries = static_cast<int32_t>(bench::benchSize(state.range(0)));
    for (int32_t reg = 1; reg <= 8; ++reg) {
        const AsmList load = commands.LUSER(reg, reg);
        list.insert(list.end(), load.begin(), load.end());
    }
    // Each step writes the register that the next one reads; for 20000 entries reg runs from 9 to
    // 19999 and the last result lands in register 20000.
    for (int32_t reg = 9; reg < entries; ++reg) {
        const AsmList step = commands.ADDI(reg + 1, reg, 1.0);
        list.insert(list.end(), step.begin(), step.end());
    }
    for (int32_t reg = 1; reg <= 8; ++reg) {
        const AsmList store = commands.SUSER(reg, reg);
        list.insert(list.end(), store.begin(), store.end());
    }
    // Reading the last register gives the end of the chain a use, as the stores do for registers 1
    // to 8.
    const AsmList last = commands.SDIO(entries);
    list.insert(list.end(), last.begin(), last.end());
    for (auto _ : state) {
        Optimize optimize(-1);
        benchmark::DoNotOptimize(optimize.optimizeAfterPrefetch(list));
    }
}
BENCHMARK(BM_AllocateRegisters)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvor
