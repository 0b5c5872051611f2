// Node trees: sharing, visiting, and moving chunks tree by tree.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "NodeTestSupport.hpp"
#include "node/NodeTree.hpp"

namespace kelvor {
namespace {

using test::dbl;
using ::testing::ElementsAre;
using Times = std::vector<uint64_t>;

// Records the slot of every visit operation called.
class SlotRecorder : public DAQNodeVisitor {
public:
    // The numbers follow the order of the overloads here. The first test below names each path
    // after the slot it expects, so the two must change together.
    void visit(qoData<CoreCounterSample>&) override { slots.push_back(0); }
    void visit(qoData<CoreImpedanceSample>&) override { slots.push_back(1); }
    void visit(qoData<CoreVectorData>&) override { slots.push_back(2); }
    void visit(qoData<CoreAsyncReply>&) override { slots.push_back(3); }
    void visit(qoData<CoreAdvisorWave>&) override { slots.push_back(4); }
    void visit(qoData<CoreSpectrumWave>&) override { slots.push_back(5); }
    void visit(qoData<CoreSweeperWave>&) override { slots.push_back(6); }
    void visit(qoData<qoWaveProperty>&) override { slots.push_back(7); }
    void visit(qoData<qoTreeChanged>&) override { slots.push_back(8); }
    void visit(qoData<qoScopeWave>&) override { slots.push_back(9); }
    void visit(qoData<qoPwaWave>&) override { slots.push_back(10); }
    void visit(qoData<CoreDouble>&) override { slots.push_back(11); }
    void visit(qoData<qoDioSample>&) override { slots.push_back(12); }
    void visit(qoData<qoAuxInSample>&) override { slots.push_back(13); }
    void visit(qoData<qoDemodSample>&) override { slots.push_back(14); }
    void visit(qoData<uint64_t>&) override { slots.push_back(15); }
    void visit(qoData<CoreInteger>&) override { slots.push_back(16); }
    void visit(qoData<std::string>&) override { slots.push_back(17); }
    void visitEmpty() override { slots.push_back(18); }

    std::vector<int> slots;
};

// The node has no chunk, which is enough for these tests: the visit operation depends on the
// node's type and not on its data.
template <typename T>
qoNodePtr node() {
    return boost::make_shared<qoData<T>>(1);
}

TEST(NodeVisitor, EveryNodeTypeCallsTheOperationOfItsOwnSlot) {
    DAQNodeTree tree;
    // Paths in visiting order; each node's slot is its place in the visitor.
    tree["/00"] = node<CoreCounterSample>();
    tree["/01"] = node<CoreImpedanceSample>();
    tree["/02"] = node<CoreVectorData>();
    tree["/03"] = node<CoreAsyncReply>();
    tree["/04"] = node<CoreAdvisorWave>();
    tree["/05"] = node<CoreSpectrumWave>();
    tree["/06"] = node<CoreSweeperWave>();
    tree["/07"] = node<qoWaveProperty>();
    tree["/08"] = node<qoTreeChanged>();
    tree["/09"] = node<qoScopeWave>();
    tree["/10"] = node<qoPwaWave>();
    tree["/11"] = node<CoreDouble>();
    tree["/12"] = node<qoDioSample>();
    tree["/13"] = node<qoAuxInSample>();
    tree["/14"] = node<qoDemodSample>();
    // No node is made for slot 15, the one of uint64_t, so the paths and the expected slots both
    // go from 14 to 16.
    tree["/16"] = node<CoreInteger>();
    tree["/17"] = node<std::string>();
    SlotRecorder recorder;
    tree.accept(recorder);
    EXPECT_THAT(recorder.slots, ElementsAre(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17));
}

TEST(NodeVisitor, NodesAreVisitedInPathOrder) {
    DAQNodeTree tree;
    // Inserted against the path order: auxins sorts before demods, so slot 11 must be recorded
    // before 14.
    tree["/dev1/demods/0/sample"] = node<qoDemodSample>();
    tree["/dev1/auxins/0/sample"] = node<CoreDouble>();
    SlotRecorder recorder;
    tree.accept(recorder);
    EXPECT_THAT(recorder.slots, ElementsAre(11, 14));
}

TEST(NodeTree, CopiesShareTheirNodes) {
    DAQNodeTree tree;
    EXPECT_EQ(tree.firstChunkCount(), 0u);
    const auto first = node<CoreDouble>();
    EXPECT_TRUE(tree.insert({"/a", first}).second);
    // The path is taken, so the insert changes nothing and returns the position of the node
    // already there, as with std::map.
    const auto [position, inserted] = tree.insert({"/a", node<CoreDouble>()});
    EXPECT_FALSE(inserted);
    EXPECT_EQ(position->second, first);
    EXPECT_EQ(tree.find("/b"), tree.end());

    // The second argument sets the stop flag of the copy.
    DAQNodeTree copy(tree, true);
    EXPECT_TRUE(copy.stopFlag);
    // Both trees point to the same node, so the two chunks added through the copy are counted in
    // the original too.
    copy.find("/a")->second->addChunks(2);
    EXPECT_EQ(tree.firstChunkCount(), 2u);
    // Clearing drops the copy's entries only; the original still holds its node.
    copy.clear();
    EXPECT_EQ(tree.size(), 1u);

    DAQNodeTree other;
    other["/z"] = node<CoreInteger>();
    tree.swap(other);
    EXPECT_EQ(tree.begin()->first, "/z");
    EXPECT_EQ(other.begin()->first, "/a");
    // Swapping a tree with itself must not lose its nodes.
    tree.swap(tree);
    EXPECT_EQ(tree.size(), 1u);
}

TEST(NodeTree, CopyFromMergesDeepCopiesByPath) {
    DAQNodeTree source;
    source["/b"] = test::nodeWithChunks<CoreDouble>({{1}, {2}}, dbl);
    source["/d"] = test::nodeWithChunks<CoreDouble>({{3}, {4}}, dbl);
    DAQNodeTree target;
    const auto lonely = test::nodeWithChunks<CoreDouble>({{9}}, dbl);
    target["/a"] = lonely;
    target["/d"] = test::nodeWithChunks<CoreDouble>({{8}}, dbl);

    // The data flows from the tree the call is made on into the argument: target gains /b, and
    // source stays as it was.
    source.copyFrom(target);
    // The source has no /a, yet the target's node there still grows from 1 to 2 chunks.
    EXPECT_EQ(lonely->chunkCount(), 2u);
    auto b = boost::dynamic_pointer_cast<qoData<CoreDouble>>(target.find("/b")->second);
    ASSERT_TRUE(b);
    // Different node objects with equal content: later changes to one do not show in the other.
    EXPECT_NE(b, source.find("/b")->second);
    EXPECT_EQ(test::timesOf(b->lastDataChunk()), (Times{2}));
    // Where both trees have the path, the copies go behind the existing chunk: 1 + 2 = 3.
    EXPECT_EQ(target.find("/d")->second->chunkCount(), 3u);
    EXPECT_EQ(source.firstChunkCount(), 2u);
}

TEST(NodeTree, TransferToKeepsTheTargetsNodesInStep) {
    DAQNodeTree source;
    const auto b = test::nodeWithChunks<CoreDouble>({{1}, {2}}, dbl);
    source["/b"] = b;
    const auto oldest = b->chunks.front();
    DAQNodeTree target;
    target["/a"] = test::nodeWithChunks<CoreDouble>({{9}}, dbl);
    target["/a0"] = boost::make_shared<qoData<CoreDouble>>(1);  // empty and unpartnered: dropped

    // Moves the oldest chunk of /b into a new node of the target. The node at /a has no partner in
    // the source but still gets a chunk, so the target's nodes grow together.
    source.transferTo(target, 1);
    EXPECT_EQ(target.find("/a")->second->chunkCount(), 2u);
    EXPECT_EQ(target.find("/a0"), target.end());
    auto moved = boost::dynamic_pointer_cast<qoData<CoreDouble>>(target.find("/b")->second);
    ASSERT_TRUE(moved);
    // The chunk is the same object as before, while the source's node keeps the other one.
    EXPECT_EQ(moved->chunks.front(), oldest);
    EXPECT_EQ(b->chunkCount(), 1u);

    source.transferAndClearTo(target, 1);
    EXPECT_EQ(moved->chunkCount(), 2u);
    EXPECT_TRUE(moved->lastDataChunk().data.empty());
    EXPECT_EQ(moved->lastDataChunk().timestamp, 1u);  // the header of the target's last chunk
    // The two calls before took one chunk each, so /b in the source has none left and the transfer
    // throws.
    EXPECT_THROW(source.transferTo(target, 1), QOAPIException);
}

TEST(NodeTree, RecycleChunksRefillsFromTheRecycleTreeByPath) {
    DAQNodeTree live;
    live["/b"] = test::nodeWithChunks<CoreDouble>({{5}}, dbl);
    live["/c"] = test::nodeWithChunks<CoreDouble>({{6}}, dbl);
    DAQNodeTree recycle;
    // The live tree has no node at this path, so the recycle tree drops it.
    recycle["/a"] = test::nodeWithChunks<CoreDouble>({{1}}, dbl);
    const auto spare = test::nodeWithChunks<CoreDouble>({{1, 2, 3}}, dbl);
    const auto buffer = spare->chunks.front();
    recycle["/b"] = spare;

    // The spare chunk of /b is emptied, moved behind the live one and given its time stamp 5. /c
    // has no spare and gets a second chunk all the same.
    live.recycleChunks(recycle, 1);
    EXPECT_EQ(recycle.find("/a"), recycle.end());
    auto b = boost::dynamic_pointer_cast<qoData<CoreDouble>>(live.find("/b")->second);
    EXPECT_EQ(b->chunks.back(), buffer);
    EXPECT_TRUE(buffer->data.empty());
    EXPECT_EQ(buffer->timestamp, 5u);
    EXPECT_EQ(live.find("/c")->second->chunkCount(), 2u);
}

TEST(NodeTree, TreeWideChunkSteps) {
    DAQNodeTree tree;
    const auto a = test::nodeWithChunks<CoreDouble>({{1}, {2}}, dbl);
    tree["/a"] = a;
    tree.addChunkToAll();
    EXPECT_EQ(a->chunkCount(), 3u);
    // The chunk with 1 leaves the front, so the one with 2 is now the oldest.
    tree.rotateChunks();
    EXPECT_EQ(test::timesOf(*a->chunks.front()), (Times{2}));
    // Gives the newest chunk a sample to keep: after the update 7 is the node's last value and the
    // chunk is empty.
    a->lastDataChunk().data = {dbl(7)};
    tree.updateLastValues();
    EXPECT_TRUE(a->lastDataChunk().data.empty());
    EXPECT_EQ(a->getLastValue().timestamp, 7u);
}

TEST(NodeTree, SplitPutsPieceIOfEveryListedNodeIntoTreeI) {
    DAQNodeTree tree;
    tree["/a"] = test::nodeWithChunks<CoreDouble>({{10, 20, 30, 40}}, dbl);
    tree["/b"] = test::nodeWithChunks<CoreDouble>({{15, 25, 35}}, dbl);
    tree["/c"] = test::nodeWithChunks<CoreDouble>({{10}}, dbl);
    // Streaming goes on at 10, off at 20 and on again at 30, which makes two pieces. Of the
    // samples 15, 25 and 35 in /b only 35 is in the second, as 25 falls into the pause.
    const std::vector<StreamingTransition> transitions = {{10, true, false, 0, {}, {}, {}},
                                                          {20, false, false, 0, {}, {}, {}},
                                                          {30, true, false, 0, {}, {}, {}}};
    std::vector<DAQNodeTree> output;
    tree.split(output, {"/a", "/b"}, transitions);
    ASSERT_EQ(output.size(), 2u);
    // The first piece was closed by the transition at 20, so its tree is marked as stopped.
    EXPECT_TRUE(output[0].stopFlag);
    EXPECT_FALSE(output[1].stopFlag);  // the batch ends with streaming on
    EXPECT_EQ(output[0].size(), 2u);
    auto second = boost::dynamic_pointer_cast<qoData<CoreDouble>>(output[1].find("/b")->second);
    EXPECT_EQ(test::timesOf(second->lastDataChunk()), (Times{35}));
    // /c has a sample at 10 but is not among the listed paths, so it is left out.
    EXPECT_EQ(output[1].find("/c"), output[1].end());

    std::vector<DAQNodeTree> stopped;
    // With one on and one off transition there is a single piece, and it is closed.
    tree.split(stopped, {"/a"}, {{10, true, false, 0, {}, {}, {}}, {20, false, false, 0, {}, {}, {}}});
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_TRUE(stopped[0].stopFlag);
}

TEST(AlignTreeTimestamps, DropsEarlierDemodulatorSamplesUntilAllStartTogether) {
    auto demods = [](const Times& times) {
        return test::nodeWithChunks<qoDemodSample>({times}, [](uint64_t t) { return test::demod(t); });
    };
    DAQNodeTree tree;
    // A tree without nodes counts as aligned.
    EXPECT_TRUE(alignTreeTimestamps(tree));
    const auto a = demods({100, 110, 120});
    const auto b = demods({90, 100, 110});
    tree["/a"] = a;
    tree["/b"] = b;
    // A node of another type takes no part: its time 1 neither moves the common start nor prevents
    // success.
    tree["/c"] = test::nodeWithChunks<CoreDouble>({{1}}, dbl);
    // The latest first sample is at 100, so /b loses its 90. Only the starts are brought together:
    // /a keeps its 120, though /b ends at 110.
    EXPECT_TRUE(alignTreeTimestamps(tree));
    EXPECT_EQ(test::timesOf(b->lastDataChunk()), (Times{100, 110}));
    EXPECT_EQ(test::timesOf(a->lastDataChunk()), (Times{100, 110, 120}));

    // A demodulator node without samples has no start to align to, so the result is false.
    tree["/d"] = demods({});
    EXPECT_FALSE(alignTreeTimestamps(tree));
}

}  // namespace
}  // namespace kelvor
