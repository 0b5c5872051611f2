// Writing speed of the data file writers to the page cache (a folder below /tmp), with the peak resident
// memory of the process. Figures: bytes_per_second of each benchmark, peak_rss_mib.

#include <cmath>
#include <sys/resource.h>
#include <utility>

#include <benchmark/benchmark.h>
#include <boost/filesystem/operations.hpp>
#include <boost/make_shared.hpp>

#include "datafile/CSVInterfaceWrapper.hpp"
#include "datafile/MATElements.hpp"
#include "datafile/MATInterfaceWrapper.hpp"
#include "datafile/SafeFile.hpp"
#include "node/Data.hpp"
#include "support/BenchTime.hpp"

namespace kelvor {
namespace {

namespace bfs = boost::filesystem;

// Owns one benchmark's scratch directory: the constructor creates it and the destructor deletes it
// with whatever is left inside, so the writers below need no cleanup of their own at the end of a
// run.
class DataFolder {
public:
    // unique_path replaces each % with a random hexadecimal digit, so six of them give 16^6, about
    // 16.8 million, possible names and runs side by side are unlikely to share a folder.
    DataFolder() : path_(bfs::temp_directory_path() / bfs::unique_path("kelvor-bench-%%%%%%")) {
        bfs::create_directories(path_);
    }
    ~DataFolder() { bfs::remove_all(path_); }
    std::string path() const { return path_.string(); }

private:
    bfs::path path_;
};

double peakRssMiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB, so 524288 becomes 512 MiB. It is the high-water mark of the
    // whole process and does not fall again: a benchmark that runs after a hungrier one reports
    // the earlier peak.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Puts all samples into one chunk of one node, so a save of the tree handles a single demodulator
// stream of the given length.
DAQNodeTree demodTree(std::size_t samples) {
    auto node = boost::make_shared<qoData<qoDemodSample>>(1);
    auto chunk = boost::make_shared<qoDataChunk<qoDemodSample>>();
    chunk->data.resize(samples);
    for (std::size_t i = 0; i < samples; ++i) {
        qoDemodSample& s = chunk->data[i];
        // Evenly spaced time stamps: 1000, 1064, 1128 and so on, without a gap.
        s.timestamp = 1000 + 64 * i;
        // x and y follow a circle of radius 1e-3 at 0.001 rad per sample, one turn in about 6283
        // samples, so these two columns change from line to line while the fields below stay
        // constant.
        s.x = 1e-3 * std::sin(0.001 * static_cast<double>(i));
        s.y = 1e-3 * std::cos(0.001 * static_cast<double>(i));
        s.frequency = 1234567.891234;
        s.phase = 0.25;
        s.auxin0 = 0.5;
        s.auxin1 = -0.5;
    }
    node->chunks.push_back(chunk);
    DAQNodeTree tree;
    tree["/dev8/demods/0/sample"] = node;
    return tree;
}

// One 1 x n double variable written as a whole file.
void BM_MATWriteDoubles(benchmark::State& state, bench::Figure figure) {
    DataFolder folder;
    const auto n = static_cast<std::size_t>(bench::benchSize(state.range(0)));
    std::vector<double> values(n);
    for (std::size_t i = 0; i < n; ++i) {
        values[i] = static_cast<double>(i) * 0.5 + 1.0;
    }
    MATStruct root("", 1, 1, {"x"});
    // The vector is moved because it is not needed again: at 1 << 23 doubles it holds 64 MiB, and
    // a second copy would show in the peak memory figure.
    root.setField(0, 0, 0, MATBasePtr(new MATArray<double>("", 1, n, mxDOUBLE_CLASS, std::move(values))));
    // The counter gives each write a new name (x0.mat, x1.mat, ...), the warm-up's included, so no
    // write meets the file of an earlier one.
    uint64_t file = 0;
    const auto write = [&] {
        const std::string path = folder.path() + "/x" + std::to_string(file++) + ".mat";
        AtomicOutputFile out(path);
        root.writeFile(out.stream());
        out.commit();
        // The size is read after the commit, and the path goes back with it so that the caller can
        // delete the file outside the timing.
        return std::pair{path, out.size()};
    };
    bench::warmUpFor(figure, [&] { bfs::remove(write().first); });
    uint64_t bytes = 0;
    for (auto _ : state) {
        const auto [path, size] = write();
        bytes += size;
        // Deleting is kept out of the measured time, yet done in each iteration: otherwise files
        // of about 64 MiB would pile up in the temp folder for as long as the library iterates.
        state.PauseTiming();
        bfs::remove(path);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["peak_rss_mib"] = peakRssMiB();
}
// A single iteration, since a second would no longer be cold. Real time is used because a write
// can wait in the kernel, which CPU time would not show.
BENCHMARK_CAPTURE(BM_MATWriteDoubles, cold, bench::Figure::cold)
    ->Arg(1 << 23)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_MATWriteDoubles, steady, bench::Figure::steady)
    ->Arg(1 << 23)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A demodulator node through the MAT save entry: layout, element tree and file.
void BM_MATSaveDemodulator(benchmark::State& state) {
    DataFolder folder;
    const DAQNodeTree tree = demodTree(static_cast<std::size_t>(bench::benchSize(state.range(0))));
    MATInterfaceWrapper wrapper(folder.path(), "bench", 0);
    uint64_t bytes = 0;
    for (auto _ : state) {
        wrapper.save(tree);
        bytes += wrapper.getSavedBytes();
        state.PauseTiming();
        // The folder is emptied and made again, and the wrapper replaced, so that each timed save
        // starts as the first one did: with a fresh wrapper and no files from the round before.
        bfs::remove_all(folder.path());
        bfs::create_directories(folder.path());
        wrapper = MATInterfaceWrapper(folder.path(), "bench", 0);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["peak_rss_mib"] = peakRssMiB();
}
BENCHMARK(BM_MATSaveDemodulator)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

// A demodulator node as CSV lines.
void BM_CSVSaveDemodulator(benchmark::State& state, bench::Figure figure) {
    DataFolder folder;
    const DAQNodeTree tree = demodTree(static_cast<std::size_t>(bench::benchSize(state.range(0))));
    const auto save = [&] {
        // The wrapper is built and destroyed within the lambda, so the timed figure includes both,
        // unlike the MAT benchmark, which replaces its wrapper while the timing is paused.
        CSVInterfaceWrapper wrapper(folder.path(), "bench", 0, ";");
        wrapper.saveTree(tree);
        return wrapper.savedBytes();
    };
    const auto clear = [&] {
        bfs::remove_all(folder.path());
        bfs::create_directories(folder.path());
    };
    // The warm-up clears the folder after its save, and its bytes are not added to the total.
    bench::warmUpFor(figure, [&] {
        save();
        clear();
    });
    uint64_t bytes = 0;
    for (auto _ : state) {
        bytes += save();
        state.PauseTiming();
        clear();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["peak_rss_mib"] = peakRssMiB();
}
BENCHMARK_CAPTURE(BM_CSVSaveDemodulator, cold, bench::Figure::cold)
    ->Arg(1 << 20)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_CSVSaveDemodulator, steady, bench::Figure::steady)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace kelvor
