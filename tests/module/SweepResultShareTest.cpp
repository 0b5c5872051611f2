/*
 * Checks that a reader served by SweepResultShare sees the same bits as a deep copy of the
 * history. The fixture plays the writing side: store() puts a point into the newest chunk of both
 * paths and notes it with the share, then read() has give() fill the transfer tree and take()
 * bring the reader's tree up to date from it. The three trees and the share live across reads, so
 * each read builds on what the one before left behind. A stored point is noted before give(), and
 * a signal changed elsewhere is named as rewritten.
 */
#include "module/SweepResultShare.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "client/QOAPIException.hpp"
#include "node/Data.hpp"
#include "node/NodeTree.hpp"

namespace kelvor {
namespace {

constexpr uint64_t kSharedSweepPoints = 8;
const std::vector<std::string> kSharedSweepPaths = {"/dev1001/demods/0/sample", "/dev1001/demods/1/sample"};

// Compares bytes because points not yet stored hold NaN, which is unequal to itself under ==. The
// size test comes first so that memcmp stays inside both buffers.
template <typename Value>
bool sameSignalBits(const std::vector<Value>& a, const std::vector<Value>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Value)) == 0;
}

template <typename Map>
void expectSameSignals(const Map& taken, const Map& copied) {
    ASSERT_EQ(taken.size(), copied.size());
    // The maps are walked in step, which pairs the right signals only with equal sizes and the
    // same key order; the size is asserted first so that b cannot run past its end.
    for (auto a = taken.begin(), b = copied.begin(); a != taken.end(); ++a, ++b) {
        EXPECT_EQ(a->first, b->first);
        EXPECT_TRUE(sameSignalBits(a->second, b->second)) << a->first;
    }
}

// What a reader holds against a deep copy of the history, the road reads took before: node by node,
// chunk by chunk, every signal bit for bit.
void expectSameAsDeepCopy(const DAQNodeTree& taken, const DAQNodeTree& history) {
    DAQNodeTree copied;
    history.copyFrom(copied);
    ASSERT_EQ(taken.size(), copied.size());
    for (const auto& [path, node] : copied) {
        SCOPED_TRACE(path);
        const auto found = taken.find(path);
        ASSERT_TRUE(found != taken.end());
        ASSERT_EQ(found->second->chunkCount(), node->chunkCount());
        // A node without chunks, as after the history is cleared, has no last chunk whose
        // timestamp could be compared.
        if (node->chunkCount() == 0) {
            continue;
        }
        EXPECT_EQ(found->second->getLastChunkTimestamp(), node->getLastChunkTimestamp());
        // The tree mixes node types: a null pointer here means the entries node, which is compared
        // by id only. The reference casts throw std::bad_cast if the reader's node has another
        // type.
        const auto* want = dynamic_cast<const qoData<CoreSweeperWave>*>(node.get());
        if (want == nullptr) {
            const auto& wantEntries = dynamic_cast<const qoData<qoWaveProperty>&>(*node);
            const auto& gotEntries = dynamic_cast<const qoData<qoWaveProperty>&>(*found->second);
            for (auto a = gotEntries.chunks.begin(), b = wantEntries.chunks.begin(); a != gotEntries.chunks.end();
                 ++a, ++b) {
                ASSERT_EQ((*a)->data.size(), (*b)->data.size());
                for (std::size_t i = 0; i < (*a)->data.size(); ++i) {
                    EXPECT_EQ((*a)->data[i].id, (*b)->data[i].id);
                }
            }
            continue;
        }
        const auto& got = dynamic_cast<const qoData<CoreSweeperWave>&>(*found->second);
        EXPECT_EQ(got.flag, want->flag);
        for (auto a = got.chunks.begin(), b = want->chunks.begin(); a != got.chunks.end(); ++a, ++b) {
            EXPECT_EQ((*a)->timestamp, (*b)->timestamp);
            ASSERT_EQ((*a)->data.size(), (*b)->data.size());
            for (std::size_t i = 0; i < (*a)->data.size(); ++i) {
                const CoreSweeperWave& x = (*a)->data[i];
                const CoreSweeperWave& y = (*b)->data[i];
                EXPECT_EQ(x.timestamp, y.timestamp);
                EXPECT_EQ(x.samplecount, y.samplecount);
                EXPECT_EQ(x.sweepmode, y.sweepmode);
                expectSameSignals(x.doubleSignals, y.doubleSignals);
                expectSameSignals(x.uintSignals, y.uintSignals);
            }
        }
    }
}

// The module's side of a sweep in miniature: points stored into the newest chunk of every path, noted
// as the module notes them, and reads handed over and taken.
class SweepHistoryFixture : public ::testing::Test {
protected:
    // Writes one point to both paths, creating node, chunk and wave where they are missing, so the
    // same call serves a first point, a new sweep and a cleared history. The point must be below
    // kSharedSweepPoints, as it indexes the signals directly.
    void store(uint64_t point, double value) {
        for (const std::string& path : kSharedSweepPaths) {
            qoNodePtr& slot = history[path];
            if (!slot) {
                auto created = boost::make_shared<qoData<CoreSweeperWave>>(1);
                created->addChunks(1);
                created->setFlag(true);
                slot = created;
            }
            auto& node = static_cast<qoData<CoreSweeperWave>&>(*slot);
            // keepChunks(0) leaves the node in the tree without chunks, and back() needs one.
            if (node.chunks.empty()) {
                node.addChunks(1);
            }
            auto& chunk = *node.chunks.back();
            // A chunk that was just added has no wave yet; the first point stored in it makes one.
            if (chunk.data.empty()) {
                chunk.data.emplace_back(CoreSweeperWave::SWEEP_RESULT_DEMOD, kSharedSweepPoints, 0, 0, 0);
            }
            CoreSweeperWave& wave = chunk.data.back();
            wave.getSignal("grid")[point] = 1e3 * static_cast<double>(point + 1);
            wave.getSignal("r")[point] = value;
            wave.getSignal("phase")[point] = value / 10.0;
            wave.getSignalChecked("count")[point] = point + 7;
            // The clock advances for each path as well as each point, so the two paths carry
            // different timestamps and a mix-up would show.
            wave.timestamp = ++clock;
            slot->setLastTimestamp(clock);
            share.noteStored(path, point, kSharedSweepPoints);
        }
        // The entries node follows the chunks, as the module keeps it.
        qoNodePtr& entries = history["/history"];
        if (!entries) {
            entries = boost::make_shared<qoData<qoWaveProperty>>(1);
        }
        entries->resizeChunks(history[kSharedSweepPaths[0]]->chunkCount());
        auto& newest = *static_cast<qoData<qoWaveProperty>&>(*entries).chunks.back();
        // Later points of the same sweep find the entry already there, which keeps one entry per
        // chunk.
        if (newest.data.empty()) {
            newest.data.push_back(qoWaveProperty{clock, "", clock, 1, 0, 0});
        }
    }
    void newChunk() { history.addChunkToAll(); }
    // As the module trims and clears: every node to the same count.
    void keepChunks(uint64_t count) {
        for (auto& [path, node] : history) {
            node->resizeChunks(count);
        }
    }
    // Hands over and takes in one go. The names in rewritten are signals whose values changed
    // beyond the noted points.
    void read(const std::vector<std::string>& rewritten = {}) {
        share.give(history, rewritten, transfer);
        share.take(transfer, taken);
    }
    qoData<CoreSweeperWave>& takenSweeps(const std::string& path) {
        return dynamic_cast<qoData<CoreSweeperWave>&>(*taken[path]);
    }
    qoData<CoreSweeperWave>& historySweeps(const std::string& path) {
        return dynamic_cast<qoData<CoreSweeperWave>&>(*history[path]);
    }

    SweepResultShare share;
    DAQNodeTree history;
    DAQNodeTree transfer;
    DAQNodeTree taken;
    uint64_t clock = 100;
};

TEST_F(SweepHistoryFixture, EachReadHoldsWhatADeepCopyHeldThroughAWholeHistory) {
    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const std::vector<Step> steps = {
        {"the first points", [&] { store(0, 1.0), store(1, 2.0); }},
        {"points since the last read", [&] { store(2, 3.0), store(3, 4.0); }},
        {"a read that nobody took, then more points",
         [&] {
             store(4, 5.0);
             // Nothing takes this hand-over, so the next give() meets a transfer tree that is
             // still filled, and points 4 and 5 must both reach the reader.
             share.give(history, {}, transfer);
             store(5, 5.5);
         }},
        {"a point stored again", [&] { store(1, -2.0); }},
        {"no change at all", [] {}},
        {"a new sweep", [&] { newChunk(), store(0, 9.0); }},
        {"the new sweep out of order", [&] { store(6, 8.0), store(2, 7.0); }},
        {"more points unread than the sweep has", [&] {
             // These are 24 stores on 8 points: each point is noted three times, and point p ends
             // with the value 16 + p.
             for (uint64_t i = 0; i < 3 * kSharedSweepPoints; ++i) {
                 store(i % kSharedSweepPoints, static_cast<double>(i));
             }
         }},
        {"the oldest sweep trimmed", [&] { keepChunks(1), store(7, 6.0); }},
        {"the history cleared", [&] { keepChunks(0); }},
        {"a sweep after the clear", [&] { store(3, 1.5); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        read();
        expectSameAsDeepCopy(taken, history);
    }
}

TEST_F(SweepHistoryFixture, FinishedSweepsAreSharedAndTheNewestIsTheReadersOwnCopy) {
    store(0, 1.0);
    newChunk();
    store(0, 2.0);
    read();
    auto& sweeps = takenSweeps(kSharedSweepPaths[0]);
    auto& source = historySweeps(kSharedSweepPaths[0]);
    // Equal pointers mean that the finished chunk is one object held by both trees, while the
    // newest chunk has to be a separate object.
    EXPECT_EQ(sweeps.chunks.front(), source.chunks.front());
    EXPECT_NE(sweeps.chunks.back(), source.chunks.back());
    // The module goes on writing its newest sweep: what the reader holds changes only at its next read.
    store(1, 3.0);
    EXPECT_TRUE(std::isnan(sweeps.chunks.back()->data.back().getSignal("r")[1]));
    // Keeps the pointer from the first read so that the second read can be shown to update this
    // same object.
    const auto copy = sweeps.chunks.back();
    read();
    EXPECT_EQ(takenSweeps(kSharedSweepPaths[0]).chunks.back(), copy) << "the same copy brought up to date";
    EXPECT_EQ(copy->data.back().getSignal("r")[1], 3.0);
}

TEST_F(SweepHistoryFixture, ASignalTheModuleRewritesWholeGoesWhole) {
    store(0, 1.0);
    store(1, 2.0);
    read({"phase"});
    // Unwrapping rewrites points the module did not store this time.
    std::vector<double>& phase = historySweeps(kSharedSweepPaths[0]).chunks.back()->data.back().getSignal("phase");
    // A full turn is added to point 0 without noting it. Only point 2 is noted afterwards, so
    // naming phase is what brings this change to the reader.
    phase[0] += 2.0 * 3.141592653589793;
    store(2, 3.0);
    read({"phase"});
    expectSameAsDeepCopy(taken, history);
}

TEST_F(SweepHistoryFixture, ChunkCountsThatDifferAreRefusedAsADeepCopyRefusesThem) {
    store(0, 1.0);
    // The second path now holds two chunks against one in the first, so the tree has no common
    // chunk count.
    static_cast<qoData<CoreSweeperWave>&>(*history[kSharedSweepPaths[1]]).addChunks(1);
    EXPECT_THROW(share.give(history, {}, transfer), QOAPIException);
}

}  // namespace
}  // namespace kelvor
