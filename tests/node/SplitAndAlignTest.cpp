// Cutting a node at streaming transitions, aligning demodulator data to a time stamp, shrinking buffers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "NodeTestSupport.hpp"

namespace kelvor {
namespace {

using test::dbl;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;
using Times = std::vector<uint64_t>;

StreamingTransition on(uint64_t ts) {
    return StreamingTransition{ts, true, false, 0, {}, {}, {}};
}
StreamingTransition off(uint64_t ts) {
    return StreamingTransition{ts, false, false, 0, {}, {}, {}};
}
StreamingTransition carried(uint64_t ts) {
    return StreamingTransition{ts, true, true, 0, {}, {}, {}};
}

// Each piece must hold exactly one chunk, even if no sample falls in its window. An empty list in
// the result thus means an empty chunk, not a missing piece.
std::vector<Times> piecesOf(const std::vector<qoNodePtr>& pieces) {
    std::vector<Times> result;
    for (const auto& piece : pieces) {
        auto typed = boost::dynamic_pointer_cast<qoData<CoreDouble>>(piece);
        EXPECT_EQ(typed->chunkCount(), 1u);
        result.push_back(test::timesOf(typed->lastDataChunk()));
    }
    return result;
}

TEST(Split, PiecesHoldTheSamplesRecordedWhileStreamingWasOn) {
    struct Case {
        const char* name;
        std::vector<StreamingTransition> transitions;
        std::vector<Times> pieces;
    };
    // A window includes its start and excludes its stop: on(20), off(40) keeps 20 and 30. An off
    // that comes first closes a window open since the start of the data, and an on without an off
    // runs to the end. Sample 60 is in no piece, as only the oldest chunk is cut.
    const std::vector<Case> cases = {
        {"on then off", {on(20), off(40)}, {{20, 30}}},
        {"off then on", {off(30), on(45)}, {{10, 20}, {50}}},
        {"start after the data", {on(60)}, {{}}},
        {"stop before the data", {off(5)}, {{}}},
        {"two windows", {on(10), off(20), on(40), off(50)}, {{10}, {40}}},
        {"transition going back in time", {on(40), off(20)}, {{}}},
        {"between samples", {on(15), off(35)}, {{20, 30}}},
    };
    auto node = test::nodeWithChunks<CoreDouble>({{10, 20, 30, 40, 50}, {60}}, dbl);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<qoNodePtr> pieces;
        node->split(pieces, c.transitions);
        EXPECT_EQ(piecesOf(pieces), c.pieces);
    }
    // split copies samples and leaves the source as it was, which lets one node serve all the
    // cases.
    EXPECT_EQ(node->chunkCount(), 2u);
    EXPECT_EQ(test::timesOf(*node->chunks.front()), (Times{10, 20, 30, 40, 50}));
}

TEST(Split, PiecesCarryTheSourcesHeaderLastValueAndClockBaseButNotItsFlag) {
    auto node = test::nodeWithChunks<CoreDouble>({{10, 20}}, dbl);
    node->clockBase = 1e-3;
    node->setFlag(true);
    node->lastDataChunk().trigger = 9;
    node->updateLastValue();
    node->lastDataChunk().data = {dbl(10), dbl(20)};
    std::vector<qoNodePtr> pieces{node};  // pieces are appended, never cleared
    node->split(pieces, {on(0)});
    ASSERT_EQ(pieces.size(), 2u);
    auto piece = boost::dynamic_pointer_cast<qoData<CoreDouble>>(pieces[1]);
    EXPECT_EQ(piece->clockBase, 1e-3);
    EXPECT_FALSE(piece->flag);
    EXPECT_EQ(piece->timestamped, 1);
    EXPECT_EQ(piece->lastValue.timestamp, 20u);
    EXPECT_EQ(piece->lastDataChunk().trigger, 9u);
    EXPECT_EQ(piece->lastDataChunk().timestamp, 20u);
}

TEST(Split, NodesWithoutTimeStampsGiveTheirWholeChunkUnlessCarriedOver) {
    auto node = test::nodeWithChunks<CoreDouble>({{10, 20}}, dbl, 0);
    std::vector<qoNodePtr> pieces;
    // Both transitions fall between samples 10 and 20, so a cut by time would give an empty piece.
    // Without time stamps the whole chunk is given instead.
    node->split(pieces, {on(15), off(17)});
    EXPECT_EQ(piecesOf(pieces), (std::vector<Times>{{10, 20}}));
    pieces.clear();
    node->split(pieces, {carried(15)});
    EXPECT_TRUE(pieces.empty());
}

TEST(Split, StringNodesCopyTheirOldestChunkOncePerWindow) {
    auto node = boost::make_shared<qoData<std::string>>(0);
    node->addChunks(1);
    node->lastDataChunk().data = {"a", "b"};
    node->addChunks(1);
    node->lastDataChunk().data = {"c"};
    std::vector<qoNodePtr> pieces;
    // Two windows open here, at 1 and 3, so the chunk with a and b is copied twice; c in the newer
    // chunk is left out.
    node->split(pieces, {on(1), off(2), on(3)});
    ASSERT_EQ(pieces.size(), 2u);
    for (const auto& piece : pieces) {
        auto typed = boost::dynamic_pointer_cast<qoData<std::string>>(piece);
        EXPECT_EQ(typed->lastDataChunk().data, (std::vector<std::string>{"a", "b"}));
        EXPECT_EQ(typed->clockBase, 4.761904761904762e-09);
    }
    pieces.clear();
    node->split(pieces, {});
    EXPECT_TRUE(pieces.empty());
    auto empty = boost::make_shared<qoData<std::string>>(0);
    // Without transitions a string node needs no chunk, while a CoreDouble node raises the same
    // error for missing transitions as for a missing chunk.
    EXPECT_NO_THROW(empty->split(pieces, {}));
    EXPECT_THAT([&] { empty->split(pieces, {on(1)}); },
                ThrowsMessage<QOAPIException>(HasSubstr("No chunk available to split.")));
}

TEST(Split, NeedsAChunkAndTransitions) {
    auto node = test::nodeWithChunks<CoreDouble>({{10}}, dbl);
    auto empty = boost::make_shared<qoData<CoreDouble>>(1);
    std::vector<qoNodePtr> pieces;
    const auto noChunk = HasSubstr("No chunk available to split.");
    EXPECT_THAT([&] { node->split(pieces, {}); }, ThrowsMessage<QOAPIException>(noChunk));
    EXPECT_THAT([&] { empty->split(pieces, {on(1)}); }, ThrowsMessage<QOAPIException>(noChunk));
    EXPECT_TRUE(pieces.empty());
}

class Alignment : public ::testing::Test {
protected:
    // trimFrontTo works on the newest chunk; the older one with 1 and 2 plays no part in the
    // results. With fillGaps set, samples count as timestampDelta apart, so a position can be
    // computed instead of searched for.
    boost::shared_ptr<qoData<qoDemodSample>> grid(bool fillGaps) {
        auto node = test::nodeWithChunks<qoDemodSample>({{1, 2}, {100, 110, 120}},
                                                        [](uint64_t t) { return test::demod(t); });
        node->lastDataChunk().fillGaps = fillGaps;
        node->lastDataChunk().timestampDelta = 10;
        return node;
    }
};

TEST_F(Alignment, ATimeStampBeforeTheFirstSampleIsRaisedToIt) {
    auto node = grid(true);
    uint64_t ts = 50;
    // Raising the stamp returns false, so the caller has to call again with the new value. The
    // second call succeeds and drops nothing.
    EXPECT_FALSE(node->trimFrontTo(ts));
    EXPECT_EQ(ts, 100u);
    EXPECT_TRUE(node->trimFrontTo(ts));
    EXPECT_EQ(test::timesOf(node->lastDataChunk()), (Times{100, 110, 120}));
}

TEST_F(Alignment, ARegularGridTakesTheSampleAtOrBeforeAndASearchTheOneAtOrAfter) {
    struct Case {
        bool fillGaps;
        uint64_t wanted;
        bool found;
        uint64_t result;
        Times left;
    };
    // With fillGaps the position is (115 - 100) / 10 = 1, rounded down, hence 110; the search goes
    // up to 120. 130 gives position 3, one past the end, and 121 has no later sample: both return
    // false and leave stamp and samples untouched.
    for (const Case& c :
         {Case{true, 115, true, 110, {110, 120}}, Case{false, 115, true, 120, {120}},
          Case{true, 130, false, 130, {100, 110, 120}}, Case{false, 121, false, 121, {100, 110, 120}}}) {
        SCOPED_TRACE(testing::Message() << c.fillGaps << " " << c.wanted);
        auto node = grid(c.fillGaps);
        uint64_t ts = c.wanted;
        EXPECT_EQ(node->trimFrontTo(ts), c.found);
        EXPECT_EQ(ts, c.result);
        EXPECT_EQ(test::timesOf(node->lastDataChunk()), c.left);
    }
}

TEST_F(Alignment, OtherNodeTypesAreAlwaysAlignedAndEmptyNodesRaise) {
    auto doubles = test::nodeWithChunks<CoreDouble>({{10}}, dbl);
    uint64_t ts = 3;
    // The stamp 3 lies before sample 10, yet it is not raised as it would be for demodulator
    // samples.
    EXPECT_TRUE(doubles->trimFrontTo(ts));
    EXPECT_EQ(ts, 3u);
    auto empty = boost::make_shared<qoData<qoDemodSample>>(1);
    EXPECT_THROW(empty->trimFrontTo(ts), QOAPIException);
    empty->addChunks(1);
    // A chunk without samples only gives false; it is the node without chunks that throws.
    EXPECT_FALSE(empty->trimFrontTo(ts));
}

TEST(ShrinkBuffer, OnlyBuffersMoreThanTwiceTheNeedAbove20ElementsAreReallocated) {
    struct Case {
        uint64_t wanted;
        std::size_t capacity;
    };
    // For 40 the capacity 100 is more than 80, so it shrinks to 40. For 50 it is not more than
    // 100, and 20 and 5 are not above the threshold, so the buffer stays. The ten samples survive
    // either way.
    for (const Case& c : {Case{40, 40}, Case{50, 100}, Case{20, 100}, Case{5, 100}}) {
        SCOPED_TRACE(c.wanted);
        qoDataChunk<CoreDouble> chunk;
        chunk.data.reserve(100);
        chunk.data.resize(10);
        chunk.data[9].value = 9;
        chunk.shrinkBuffer(c.wanted);
        EXPECT_EQ(chunk.data.capacity(), c.capacity);
        EXPECT_EQ(chunk.data.size(), 10u);
        EXPECT_EQ(chunk.data[9].value, 9.0);
    }
}

TEST(ShrinkBuffer, UpdateLastValueKeepsRoomForTwiceTheLastBurst) {
    auto node = test::nodeWithChunks<CoreDouble>({{}}, dbl);
    node->lastDataChunk().data.reserve(1000);
    node->lastDataChunk().data.resize(30);
    node->updateLastValue();
    // 30 samples ask for 60 places, and 1000 is more than twice that, so the buffer shrinks to
    // exactly 60.
    EXPECT_EQ(node->lastDataChunk().data.capacity(), 60u);
    node->lastDataChunk().data.resize(400);
    node->updateLastValue();
    EXPECT_GE(node->lastDataChunk().data.capacity(), 400u);
}

}  // namespace
}  // namespace kelvor
