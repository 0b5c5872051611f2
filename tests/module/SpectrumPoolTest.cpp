#include "module/SpectrumPool.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kelvor {
namespace {

constexpr uint64_t kPoolPoints = 31;

// A spectrum of kPoolPoints points whose "r" holds the given value everywhere.
CoreSpectrumWave poolSpectrum(double value, uint64_t points = kPoolPoints) {
    CoreSpectrumWave spectrum(CoreSpectrumWave::SPECTRUM_RESULT_DEFAULT, points);
    spectrum.getSignal("r").assign(points, value);
    return spectrum;
}

std::shared_ptr<SpectrumPool> poolKeeping(std::size_t maxSpectra) {
    auto pool = std::make_shared<SpectrumPool>();
    pool->keep(kPoolPoints, maxSpectra, uint64_t{1} << 30);
    return pool;
}

// A result node of the pool holding one chunk with one spectrum; returns where its "r" values live.
const double* fillNode(qoData<CoreSpectrumWave>& node, double value) {
    node.addChunks(1);
    node.chunks.back()->data.push_back(poolSpectrum(value));
    return node.chunks.back()->data.back().getSignal("r").data();
}

TEST(SpectrumPool, ANodeALastOwnerDropsGivesItsSpectraBack) {
    const auto pool = poolKeeping(4);
    auto node = pool->recyclingNode();
    const double* storage = fillNode(*node, 1.0);
    node.reset();
    CoreSpectrumWave spare = pool->take(kPoolPoints);
    EXPECT_EQ(spare.getSignal("r").data(), storage);
    EXPECT_TRUE(pool->take(kPoolPoints).doubleSignals.empty());
}

// Whatever a reader still reaches of a result must keep its values while the pool's spectra are filled
// again: the reader keeps a chunk of a dropped node, or the node itself through a copy of its pointer.
TEST(SpectrumPool, StorageAReaderStillHoldsIsNeverFilledAgain) {
    enum class Held { chunk, node };
    for (const Held held : {Held::chunk, Held::node}) {
        SCOPED_TRACE(held == Held::chunk ? "chunk" : "node");
        const auto pool = poolKeeping(4);
        auto node = pool->recyclingNode();
        fillNode(*node, 1.0);
        const boost::shared_ptr<SpectrumPool::Chunk> heldChunk =
            held == Held::chunk ? node->chunks.back() : nullptr;
        const qoNodePtr heldNode = held == Held::node ? qoNodePtr(node) : nullptr;
        node.reset();
        // A spectrum of the module's own goes back too: the next transform fills it or one taken from the
        // reader's result, and the reader's must stay as it is.
        pool->give(poolSpectrum(2.0));
        for (CoreSpectrumWave spare = pool->take(kPoolPoints); !spare.doubleSignals.empty();
             spare = pool->take(kPoolPoints)) {
            spare.getSignal("r").assign(kPoolPoints, 3.0);
        }
        const SpectrumPool::Chunk& chunk =
            heldChunk ? *heldChunk : *static_cast<qoData<CoreSpectrumWave>&>(*heldNode).chunks.back();
        ASSERT_EQ(chunk.data.size(), 1u);
        EXPECT_EQ(chunk.data.back().getSignal("r"), std::vector<double>(kPoolPoints, 1.0));
    }
}

TEST(SpectrumPool, KeepsOnlySpectraOfItsSizeWithinItsBounds) {
    // Each spectrum holds 5 signals of kPoolPoints doubles.
    constexpr uint64_t kBytes = 5 * kPoolPoints * sizeof(double);
    struct Case {
        const char* name;
        std::size_t maxSpectra;
        uint64_t maxBytes;
        uint64_t givenPoints;
        std::size_t kept;
    };
    const Case cases[] = {
        {"within both bounds", 8, 8 * kBytes, kPoolPoints, 5},
        {"count bound", 3, 8 * kBytes, kPoolPoints, 3},
        {"byte bound", 8, 2 * kBytes + kBytes / 2, kPoolPoints, 2},
        {"one beyond a byte bound below one spectrum", 8, kBytes / 2, kPoolPoints, 1},
        {"nothing while keeping none", 0, 8 * kBytes, kPoolPoints, 0},
        {"nothing of another size", 8, 8 * kBytes, kPoolPoints + 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpectrumPool pool;
        pool.keep(kPoolPoints, c.maxSpectra, c.maxBytes);
        for (int i = 0; i < 5; ++i) {
            pool.give(poolSpectrum(1.0, c.givenPoints));
        }
        std::size_t taken = 0;
        while (!pool.take(kPoolPoints).doubleSignals.empty()) {
            ++taken;
        }
        EXPECT_EQ(taken, c.kept);
    }
}

// After a gap in the stream the previews run through every length again: each length finds the storage
// of the last preview of that length, and no other.
TEST(SpectrumPool, KeepsOnePreviewOfEachShorterLength) {
    const auto pool = poolKeeping(4);  // full spectra of 31 points: previews 3, 7 and 15
    CoreSpectrumWave seven = poolSpectrum(1.0, 7);
    const double* sevenStorage = seven.getSignal("r").data();
    pool->give(std::move(seven));
    pool->give(poolSpectrum(2.0, 7));  // a second of that length finds the slot taken
    pool->give(poolSpectrum(3.0, 15));
    EXPECT_TRUE(pool->take(3).doubleSignals.empty());
    EXPECT_TRUE(pool->take(6).doubleSignals.empty()) << "same slot, another length";
    CoreSpectrumWave taken = pool->take(7);
    EXPECT_EQ(taken.getSignal("r").data(), sevenStorage);
    EXPECT_TRUE(pool->take(7).doubleSignals.empty());
    EXPECT_EQ(pool->take(15).getSignal("r"), std::vector<double>(15, 3.0));
    EXPECT_TRUE(pool->take(kPoolPoints).doubleSignals.empty()) << "previews are not full spectra";

    pool->give(poolSpectrum(1.0, 7));
    pool->keep(kPoolPoints, 4, uint64_t{1} << 30);
    EXPECT_TRUE(pool->take(7).doubleSignals.empty()) << "keeping anew forgets the previews";
}

// A reader may drop its results after the module went.
TEST(SpectrumPool, ANodeOutlivingItsPoolFreesItsSpectra) {
    auto pool = poolKeeping(4);
    auto node = pool->recyclingNode();
    fillNode(*node, 1.0);
    pool.reset();
    node.reset();
}

TEST(SpectrumPool, KeepingAnewForgetsTheKeptSpectra) {
    const auto pool = poolKeeping(4);
    pool->give(poolSpectrum(1.0));
    pool->keep(kPoolPoints, 4, uint64_t{1} << 30);
    EXPECT_TRUE(pool->take(kPoolPoints).doubleSignals.empty());
    // Asked for another size than it keeps, it hands out nothing.
    pool->give(poolSpectrum(1.0));
    EXPECT_TRUE(pool->take(kPoolPoints + 1).doubleSignals.empty());
    EXPECT_FALSE(pool->take(kPoolPoints).doubleSignals.empty());
}

}  // namespace
}  // namespace kelvor
