// The file manager's work per directory change and per sort: a lazy refresh of a folder of 10 000 entries
// (each entry's status, size, time and children), sorting 10 000 folder view rows by name, and a download
// read from its file in the blocks a connection sends (its peak memory does not grow with the file; the
// whole server's figure is bench/http/download_rss.py).
#include "base/FileBody.hpp"
#include "dialog/FileManagerFormats.hpp"
#include "dialog/FileTree.hpp"
#include "support/BenchTime.hpp"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace kelvor {
namespace {

namespace fs = std::filesystem;

// Owns a fresh temporary folder for one benchmark: the destructor deletes it with everything in
// it, so it has to outlive whatever still reads from there.
struct BenchFolder {
    BenchFolder() {
        // mkdtemp overwrites the six X's in place, hence a modifiable string and not a literal.
        std::string pattern = (fs::temp_directory_path() / "kelvor-rfm-bench-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~BenchFolder() {
        // With the error code a failed removal is dropped; the throwing overload would end the
        // process from within a destructor.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

RfmConfig configOf(const fs::path& root) {
    RfmConfig config;
    config.lazyLoading = true;
    config.roots = {root.string()};
    return config;
}

void BM_LazyRefreshOfTenThousandEntries(benchmark::State& state) {
    BenchFolder folder;
    const fs::path root = folder.path / "data";
    fs::create_directories(root);
    for (int i = 0; i < 10000; ++i) {
        // Every tenth entry is a folder: 1000 empty folders and 9000 files, each file holding its
        // own number as text, thus 1 to 4 bytes.
        if (i % 10 == 0) {
            fs::create_directories(root / ("run" + std::to_string(i)));
        } else {
            // The unnamed stream closes at the end of the statement, so no more than one of these
            // files is open at a time.
            std::ofstream(root / ("file" + std::to_string(i) + ".csv")) << i;
        }
    }
    FileTree tree("fm", configOf(root), false);
    // The tree is built before the loop, so the measured time covers refresh() alone, on a folder
    // that stays the same.
    tree.rebuild({root.string()}, false);
    for (auto _ : state) {
        benchmark::DoNotOptimize(tree.refresh());
    }
    state.counters["entries"] = static_cast<double>(tree.nodes().size());
}
BENCHMARK(BM_LazyRefreshOfTenThousandEntries)->Unit(benchmark::kMillisecond);

void BM_SortTenThousandRowsByName(benchmark::State& state) {
    // The fixed seed gives the same rows in every run, which keeps results comparable.
    std::mt19937 random(7);
    std::vector<RfmNode> rows(10000);
    for (RfmNode& row : rows) {
        row.text = "Run_" + std::to_string(random() % 100000) + ".csv";
        row.size = random();
        row.modified = random();
    }
    for (auto _ : state) {
        // Each iteration sorts a new copy of the shuffled rows. Sorting in place would give every
        // later iteration sorted input, and the copying is kept out of the measured time.
        state.PauseTiming();
        std::vector<RfmNode> sorted = rows;
        state.ResumeTiming();
        std::sort(sorted.begin(), sorted.end(), FolderViewCompare{static_cast<uint64_t>(state.range(0)), "ascending"});
        benchmark::DoNotOptimize(sorted.data());
    }
}
BENCHMARK(BM_SortTenThousandRowsByName)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);

// The peak is a high-water mark of the whole process and never falls, so a difference of two
// readings shows only growth beyond everything that ran before.
long peakKilobytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_DownloadReadPeakMemory(benchmark::State& state) {
    BenchFolder folder;
    const fs::path file = folder.path / "big.bin";
    // The argument counts MiB: 64 << 20 is 67108864 bytes.
    const std::size_t size = static_cast<std::size_t>(state.range(0)) << 20;
    std::ofstream(file).close();
    // Extending the empty file makes it read as zeros without its content passing through this
    // process's memory, which would raise the peak beforehand.
    fs::resize_file(file, size);
    const long before = peakKilobytes();
    for (auto _ : state) {
        std::unique_ptr<FileBody> body = FileBody::open(file.string());
        std::vector<char> block(64 * 1024);
        while (body->read(block.data(), block.size()) > 0) {
            benchmark::DoNotOptimize(block.data());
        }
    }
    state.counters["peak_growth_kB"] = static_cast<double>(peakKilobytes() - before);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
// The smaller size runs first, since the peak it leaves behind would otherwise be hidden under
// that of the larger one. One iteration is enough, as it reads the whole file.
BENCHMARK(BM_DownloadReadPeakMemory)->Arg(bench::smokeRun() ? 1 : 64)->Arg(bench::smokeRun() ? 2 : 1024)
    ->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace kelvor
