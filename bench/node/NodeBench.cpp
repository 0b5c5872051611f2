// Hot paths of the node model: filling from demodulator events, splitting at streaming transitions and
// resampling onto grids. Every figure is per sample (items per second).
#include <cstring>
#include <memory>

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>

#include "client/QOEvent.hpp"
#include "node/Data.hpp"

namespace kelvor {
namespace {

// Measures three operations on nodes that are filled by hand with evenly spaced samples.
// demodEvent builds the raw event that appendDemod puts into one reused chunk again and again,
// with or without a gap in its time stamps. The split and grid benchmarks fill their source node
// once before the timed loop and then work on that same node in each iteration, so their figures
// count on the source staying as it was.
std::unique_ptr<QOEvent> demodEvent(uint64_t samples, uint64_t firstTimestamp, uint64_t gapAt) {
    auto event = std::make_unique<QOEvent>();
    event->valueType = QO_VALUE_TYPE_DEMOD_SAMPLE;
    event->count = static_cast<uint32_t>(samples);
    uint64_t ts = firstTimestamp;
    for (uint64_t i = 0; i < samples; ++i, ts += 10) {
        // The shift stays in ts for all later samples. With a first time stamp of 10 and gapAt 1,
        // the stamps are 10, 50, 60 and so on: 20, 30 and 40 are missing.
        if (i == gapAt) {
            ts += 30;
        }
        qoDemodSample sample;
        sample.timestamp = ts;
        sample.x = static_cast<double>(i);
        std::memcpy(event->dataArea + i * sizeof(sample), &sample, sizeof(sample));
    }
    return event;
}

// Appending events with gap filling on; gapAt < samples forces the per-sample gap check.
void appendDemod(benchmark::State& state, uint64_t gapAt) {
    const uint64_t samples = static_cast<uint64_t>(state.range(0));
    auto event = demodEvent(samples, 10, gapAt);
    auto node = boost::make_shared<qoData<qoDemodSample>>(1);
    node->addChunks(1);
    // The reference is taken once and used throughout, so the appends must keep landing in this
    // chunk.
    auto& chunk = node->lastDataChunk();
    chunk.fillGaps = true;
    chunk.timestampDelta = 10;
    const int eventsPerChunk = 64;
    // Room is made before timing starts, and clear keeps it, so growing the storage is not
    // measured. The 4 extra places per event cover the 3 samples missing at the gap.
    chunk.data.reserve(eventsPerChunk * (samples + 4));
    for (auto _ : state) {
        chunk.data.clear();
        chunk.timestamp = 0;
        for (int i = 0; i < eventsPerChunk; ++i) {
            // The same event can be appended repeatedly because the chunk's time stamp is back at
            // 0 each time: its first sample, at 10, is then exactly one timestampDelta later.
            node->appendData(*event);
            chunk.timestamp = 0;  // the next event continues without a gap
            chunk.data.clear();
        }
        benchmark::DoNotOptimize(chunk.data.data());
    }
    // Counts the event's own samples, not those added to fill a gap: 64 x 256 = 16384 per
    // iteration for the smallest size.
    state.SetItemsProcessed(state.iterations() * eventsPerChunk * static_cast<int64_t>(samples));
}

void BM_AppendDemodEvents(benchmark::State& state) {
    // The largest 64-bit value is never reached by the sample index, so the event has no gap.
    appendDemod(state, ~uint64_t{0});
}
BENCHMARK(BM_AppendDemodEvents)->Arg(256)->Arg(4096)->Arg(65536);

void BM_AppendDemodEventsWithGap(benchmark::State& state) {
    appendDemod(state, 1);
}
BENCHMARK(BM_AppendDemodEventsWithGap)->Arg(256)->Arg(4096)->Arg(65536);

void BM_SplitAtTransitions(benchmark::State& state) {
    const uint64_t samples = static_cast<uint64_t>(state.range(0));
    auto node = boost::make_shared<qoData<CoreDouble>>(1);
    node->addChunks(1);
    auto& data = node->lastDataChunk().data;
    for (uint64_t i = 0; i < samples; ++i) {
        data.push_back(CoreDouble{i * 10, static_cast<double>(i)});
    }
    std::vector<StreamingTransition> transitions;
    for (uint64_t k = 0; k < 10; ++k) {
        // Samples lie 10 ticks apart, so the transitions cut the data into tenths. With 100000
        // samples they fall at 100000, 200000 and on to 1000000, the last one just after the final
        // sample at 999990.
        transitions.push_back(StreamingTransition{(k + 1) * samples, k % 2 == 0, false, 0, {}, {}, {}});
    }
    std::vector<qoNodePtr> pieces;
    for (auto _ : state) {
        // Runs inside the timed loop, so letting go of the previous iteration's pieces is part of
        // the figure.
        pieces.clear();
        node->split(pieces, transitions);
        benchmark::DoNotOptimize(pieces.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(samples));
}
BENCHMARK(BM_SplitAtTransitions)->Arg(100000)->Arg(1000000);

void BM_AppendWindowFromGrid(benchmark::State& state) {
    const uint64_t rows = 100;
    const uint64_t columns = static_cast<uint64_t>(state.range(0));
    auto source = boost::make_shared<qoData<qoDemodSample>>(1);
    source->addChunks(1);
    for (uint64_t i = 0; i < 3 * columns; ++i) {
        qoDemodSample s;
        s.timestamp = i * 7;
        s.x = static_cast<double>(i);
        source->lastDataChunk().data.push_back(s);
    }
    auto grid = boost::make_shared<qoData<qoDemodSample>>(1);
    GridCounts counts;
    for (auto _ : state) {
        for (uint64_t row = 0; row < rows; ++row) {
            // The grid and the counts live on across iterations; the last argument is true just
            // for row 0, the start of each pass over the 100 rows.
            grid->appendWindowFrom(source.get(), counts,
                                   {100, 20, columns, row, rows, 0, GridInterpolation::linear,
                                    GridDirection::alternating, true, row == 0});
        }
        benchmark::DoNotOptimize(grid->lastDataChunk().data.data());
    }
    // Items are grid points, not source samples: 1000 columns make 100000 per iteration, though
    // the source holds 3000 samples.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rows * columns));
}
BENCHMARK(BM_AppendWindowFromGrid)->Arg(100)->Arg(1000)->Arg(10000);

}  // namespace
}  // namespace kelvor
