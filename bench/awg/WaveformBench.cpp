/*
 * Times the waveform side of the compiler: single generator functions, CSV conversion, a program
 * with many repeated waves, and the registration of a folder of wave files. Each benchmark takes
 * compileMutex() first and prepares its input before the timed loop; those that need files write
 * them to a scratch folder and remove it after the loop. Generators, parsers and tables are built
 * anew in each pass, so no pass finds what an earlier one left in them.
 */
#include "awg/CompileToImage.hpp"
#include "awg/CompileMutex.hpp"
#include "awg/CompilerOutput.hpp"
#include "awg/CsvParser.hpp"
#include "awg/TargetParameters.hpp"
#include "awg/WaveFolder.hpp"
#include "awg/WaveformGenerator.hpp"
#include "support/BenchTime.hpp"
#include "awg/Wavetable.hpp"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

namespace kelvor {
namespace {

namespace fs = std::filesystem;

// Returns an empty folder under the temporary directory. The process id separates parallel runs
// and name separates the benchmarks of one run; anything left by an earlier process with the same
// id is cleared first. The caller removes the folder when done.
fs::path scratchFolder(const std::string& name) {
    const fs::path folder = fs::temp_directory_path() / ("awg-bench-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// One waveform function of n samples on a fresh table each time, as one program's call would be.
void BM_WaveformFunction(benchmark::State& state, const char* name, std::vector<Value> rest) {
    const std::lock_guard lock(compileMutex());
    setTargetAndLanguage("quillan", "en");
    // The sample count goes first and rest after it: with a count of 1000000 the gauss capture
    // calls gauss(1000000, 500000, 100000). The values in rest do not follow the count.
    std::vector<Value> arguments{Value(static_cast<double>(bench::benchSize(state.range(0))))};
    arguments.insert(arguments.end(), rest.begin(), rest.end());
    for (auto _ : state) {
        WaveformGenerator generator(std::make_shared<Wavetable>());
        benchmark::DoNotOptimize(generator.call(name, arguments));
    }
    state.SetItemsProcessed(state.iterations() * bench::benchSize(state.range(0)));
}
BENCHMARK_CAPTURE(BM_WaveformFunction, sine, "sine", {Value(0.0), Value(10.0)})
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WaveformFunction, gauss, "gauss", {Value(500000.0), Value(100000.0)})
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WaveformFunction, rand, "rand", {Value(0.0), Value(0.3)})
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

// A CSV file of a million amplitude lines, converted whole.
void BM_ParseCsvFile(benchmark::State& state) {
    const std::lock_guard lock(compileMutex());
    setTargetAndLanguage("quillan", "en");
    const fs::path folder = scratchFolder("csv");
    const std::string path = (folder / "wave.csv").string();
    {
        // The enclosing block closes the file, and so flushes it, before the parser opens it.
        std::ofstream file(path);
        for (int64_t i = 0; i < bench::benchSize(state.range(0)); ++i) {
            // A sawtooth from -1.0 to 0.999 that repeats after 2000 lines: i = 0 gives -1.0 and i
            // = 1500 gives 0.5.
            file << (static_cast<double>(i % 2000) / 1000.0 - 1.0) << "\n";
        }
    }
    for (auto _ : state) {
        CsvParser parser;
        benchmark::DoNotOptimize(parser.parse(path));
    }
    fs::remove_all(folder);
    state.SetItemsProcessed(state.iterations() * bench::benchSize(state.range(0)));
}
BENCHMARK(BM_ParseCsvFile)->Arg(1000000)->Unit(benchmark::kMillisecond);

// A program of 10 000 lines that names 1 000 distinct generated waves of 1 024 samples again and again,
// compiled and written as an image.
void BM_CompileProgramWithManyWaves(benchmark::State& state) {
    const std::lock_guard lock(compileMutex());
    std::ostringstream discarded;
    setCompilerOutput(&discarded);
    const auto waves = static_cast<int>(bench::benchSize(state.range(0)));
    std::string program;
    for (int i = 0; i < waves; ++i) {
        program += "wave w" + std::to_string(i) + " = sine(1024, 1.0, 0, " + std::to_string(i + 1) + ");\n";
    }
    // Each of these lines repeats the arguments of a wave above under a new name: with 1000 waves,
    // v1000 ends in 1 as w0 does, and v9999 ends in 1000 as w999 does. Each distinct sine is thus
    // asked for ten times.
    for (int line = waves; line < 10 * waves; ++line) {
        program += "wave v" + std::to_string(line) + " = sine(1024, 1.0, 0, " + std::to_string(line % waves + 1) +
                   ");\n";
    }
    // Needs at least two waves, since w1 is named.
    program += "playWave(w0);\nplayWave(w1);\n";
    const fs::path folder = scratchFolder("program");
    const std::string image = (folder / "program.elf").string();
    for (auto _ : state) {
        bench::compileToImage(program, image);
    }
    fs::remove_all(folder);
    setCompilerOutput(nullptr);
}
BENCHMARK(BM_CompileProgramWithManyWaves)->Arg(1000)->Unit(benchmark::kMillisecond);

// The wave list of a folder of 2 000 wave files in 20 sub-folders.
void BM_LoadWaves(benchmark::State& state) {
    const std::lock_guard lock(compileMutex());
    setTargetAndLanguage("quillan", "en");
    const fs::path folder = scratchFolder("waves");
    for (int64_t i = 0; i < bench::benchSize(state.range(0)); ++i) {
        // File i goes to sub-folder i % 20, so w25.csv lies in set5 and 2000 files give 100 a
        // folder. Creating a folder that already exists does nothing.
        const fs::path sub = folder / ("set" + std::to_string(i % 20));
        fs::create_directories(sub);
        std::ofstream(sub / ("w" + std::to_string(i) + ".csv")) << "0.5\n";
    }
    for (auto _ : state) {
        Wavetable table;
        std::vector<CompilerMessage> messages;
        registerWaveFiles({folder.string()}, folder.string(), table, messages);
        benchmark::DoNotOptimize(table.size());
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_LoadWaves)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvor
