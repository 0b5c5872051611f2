// Feeds samples into a decimation pyramid and answers queries on it, for the checks against numpy.
// Usage: pyramid_probe <samples> <queries>
//   samples: little-endian records of (uint64 x, float64 y); NaN values are skipped, as the time-trend
//            converter skips them.
//   queries: one per line: "stats|range|bins <from> <to> <target> [<bins>]".
// Answers one line per query: the chosen level, then the results ("nan" for NaN).
#include "probe/SampleFile.hpp"
#include "wave/DecimationPyramid.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

void printValue(double v) {
    if (std::isnan(v)) {
        std::fputs(" nan", stdout);
    } else {
        std::printf(" %.17g", v);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: pyramid_probe <samples> <queries>\n";
        return 2;
    }
    kelvor::DecimationPyramid<uint64_t, double> pyramid;
    const bool read = kelvor::probe::readSamples(argv[1], [&pyramid](uint64_t x, double y) {
        if (!std::isnan(y)) {
            pyramid.addSample(x, y);
        }
    });
    if (!read) {
        std::cerr << "cannot open " << argv[1] << "\n";
        return 2;
    }

    std::ifstream queries(argv[2]);
    std::string kind;
    uint64_t from = 0;
    uint64_t to = 0;
    uint64_t target = 0;
    while (queries >> kind >> from >> to >> target) {
        std::printf("%llu", static_cast<unsigned long long>(pyramid.selectLevel(from, to, target)));
        if (kind == "stats") {
            kelvor::WaveStatistics record;
            pyramid.statistics(from, to, target, record);
            std::printf(" %llu", static_cast<unsigned long long>(record.count));
            printValue(record.count ? record.mean : NAN);
            printValue(record.count ? record.m2 : NAN);
            printValue(record.count ? record.min : NAN);
            printValue(record.count ? record.max : NAN);
        } else if (kind == "range") {
            const kelvor::ValueRange range = pyramid.valueRange(from, to, target);
            std::printf(" %d", range.valid ? 1 : 0);
            printValue(range.min);
            printValue(range.max);
        } else if (kind == "bins") {
            std::size_t n = 0;
            queries >> n;
            std::vector<kelvor::DecimationBin> bins(n);
            pyramid.fillBins(from, to, target, false, bins);
            for (const kelvor::DecimationBin& bin : bins) {
                std::printf(" %llu", static_cast<unsigned long long>(bin.count));
                printValue(bin.min);
                printValue(bin.max);
            }
        }
        std::fputc('\n', stdout);
    }
    return 0;
}
