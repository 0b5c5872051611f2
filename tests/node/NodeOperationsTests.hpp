// The operations every node type shares, as a pattern that the DataTyped*Test files run over the element
// types (split in two so that no file takes minutes to compile).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string_view>

#include <boost/make_shared.hpp>

#include "client/QOAPIException.hpp"
#include "node/Data.hpp"

namespace kelvor::test {

// Plain functions rather than gmock matchers: a matcher per lambda per element type made these files
// take minutes to compile.
::testing::AssertionResult throwsError(const std::function<void()>& action, std::string_view text);
::testing::AssertionResult throwsApiError(const std::function<void()>& action, std::string_view text);

// An element that tells its origin by its time stamp (strings by their text).
template <typename T>
T makeElement(uint64_t stamp) {
    T element{};
    element.timestamp = stamp;
    // The payload is the same for every stamp, so two vectors or two scope waves differ only in
    // their time stamp.
    if constexpr (std::is_same_v<T, CoreVectorData>) {
        element.data = {1, 2, 3};
    } else if constexpr (std::is_same_v<T, qoScopeWave>) {
        element.data16 = {7, 8};
    } else if constexpr (std::is_same_v<T, qoTreeChanged> || std::is_same_v<T, qoWaveProperty>) {
        // The name repeats the stamp: makeElement with 4 gives "n4".
        element.name = "n";
        element.name += std::to_string(stamp);
    }
    return element;
}
// A string has no time stamp member, so the stamp itself becomes the text: 12 gives "12".
template <>
inline std::string makeElement<std::string>(uint64_t stamp) {
    return std::to_string(stamp);
}

// Reads back what makeElement put in, so a test can compare elements of different types as plain
// numbers.
template <typename T>
uint64_t stampOf(const T& element) {
    return element.timestamp;
}
// Overload resolution prefers this non-template function for strings. It fits only text that
// starts with a number, as makeElement writes it, because std::stoull throws on anything else.
inline uint64_t stampOf(const std::string& element) {
    return std::stoull(element);
}

// A chunk header with a marker that shows whether two nodes share it: a test changes the value
// through one node and looks at it through the other.
class RecordingHeader : public ChunkHeaderBase {
public:
    explicit RecordingHeader(int marker) : value(marker) {}
    boost::shared_ptr<ChunkHeaderBase> clone() const override {
        // The implicit copy constructor carries the marker into a new object, so later changes to
        // the clone leave this header alone.
        return boost::make_shared<RecordingHeader>(*this);
    }
    void accept(ChunkHeaderVisitor&) override {}
    int value;
};

// Fixture for one element type. nodeOf builds a node from nested lists of stamps and contentOf
// reads a node back into the same shape, so the tests can compare whole nodes in one expectation,
// whatever T holds.
template <typename T>
class NodeOperations : public ::testing::Test {
protected:
    using Node = qoData<T>;
    // A node of another element type, for the type checks of the transfers.
    using OtherNode =
        std::conditional_t<std::is_same_v<T, CoreDouble>, qoData<CoreInteger>, qoData<CoreDouble>>;

    // Chunks holding the given stamps, each chunk with time stamp and trigger set from its last stamp.
    static boost::shared_ptr<Node> nodeOf(const std::vector<std::vector<uint64_t>>& stamps) {
        // The argument becomes the node's timestamped value, which the tests of the copies read
        // back.
        auto node = boost::make_shared<Node>(1);
        for (const auto& chunkStamps : stamps) {
            node->addChunks(1);
            auto& chunk = node->lastDataChunk();
            for (uint64_t s : chunkStamps) {
                // Elements go straight into the chunk's data, past the node's own push_back, so
                // the node has not yet kept a last value of its own.
                chunk.data.push_back(makeElement<T>(s));
            }
            // Both fields are also set for an empty list, because addChunks starts a chunk with
            // the header of the one before. The list {2, 3} gives time stamp 3 and trigger 4, an
            // empty list gives 0 and 1.
            chunk.timestamp = chunkStamps.empty() ? 0 : chunkStamps.back();
            chunk.trigger = chunk.timestamp + 1;
        }
        return node;
    }

    static std::vector<uint64_t> stampsOf(const qoDataChunk<T>& chunk) {
        std::vector<uint64_t> stamps;
        for (const auto& e : chunk.data) {
            stamps.push_back(stampOf(e));
        }
        return stamps;
    }

    // The outer list runs from the oldest chunk to the newest, and a chunk without samples shows
    // up as an empty inner list.
    static std::vector<std::vector<uint64_t>> contentOf(const Node& node) {
        std::vector<std::vector<uint64_t>> content;
        for (const auto& chunk : node.chunks) {
            content.push_back(stampsOf(*chunk));
        }
        return content;
    }
};

// A type-parameterised suite: the tests are compiled as a pattern and run only where a source file
// instantiates them with a list of types.
TYPED_TEST_SUITE_P(NodeOperations);

TYPED_TEST_P(NodeOperations, NewNodeHasNoChunkAndRefusesLastChunkAccess) {
    auto node = boost::make_shared<typename TestFixture::Node>(1);
    EXPECT_TRUE(node->empty());
    EXPECT_TRUE(node->allChunksEmpty());
    EXPECT_EQ(node->chunkCount(), 0u);
    EXPECT_DOUBLE_EQ(node->clockBase, 4.761904761904762e-09);
    EXPECT_FALSE(node->flag);
    const char* emptyData = "Accessing last data chunk on empty data.";
    // Access to the last chunk must throw on a node without chunks, for reading as well as for
    // setting, and must not create a chunk on the way.
    EXPECT_TRUE(throwsApiError([&] { node->getLastChunkTimestamp(); }, emptyData));
    EXPECT_TRUE(throwsApiError([&] { node->setLastChunkTimestamp(1); }, emptyData));
    EXPECT_TRUE(throwsApiError([&] { node->setLastTimestamp(1); }, emptyData));
    EXPECT_TRUE(throwsApiError([&] { node->getLastChunkExtra(); }, emptyData));
    EXPECT_TRUE(throwsApiError([&] { node->recycleFirstChunk(); }, emptyData));
    node->updateLastValue();  // nothing to keep, nothing to touch
    EXPECT_TRUE(node->empty());
}

TYPED_TEST_P(NodeOperations, ScalarsCannotBePushedIntoAnyNode) {
    // The node has a chunk, so the error comes from the scalar argument and not from missing data.
    // The expectation is the same for every T.
    auto node = TestFixture::nodeOf({{1}});
    const char* mixing = "Illegal mixing of types.";
    EXPECT_TRUE(throwsError([&] { node->push_back(uint64_t{1}); }, mixing));
    EXPECT_TRUE(throwsError([&] { node->push_back(int64_t{1}); }, mixing));
    EXPECT_TRUE(throwsError([&] { node->push_back(1.0); }, mixing));
    EXPECT_TRUE(throwsError([&] { node->push_back(uint8_t{1}); }, mixing));
}

TYPED_TEST_P(NodeOperations, ResizeKeepsTheNewestChunksAndGrowsWithTheNewestHeader) {
    auto node = TestFixture::nodeOf({{10}, {20}, {30}, {40}, {50}});
    node->lastDataChunk().extraHeader = boost::make_shared<RecordingHeader>(1);
    // Shrinking drops chunks from the front, where the oldest are: of 10 to 50 only 40 and 50
    // stay.
    node->resizeChunks(2);
    EXPECT_EQ(TestFixture::contentOf(*node), (std::vector<std::vector<uint64_t>>{{40}, {50}}));

    // Growing from 2 to 4 appends two empty chunks that take time stamp 50 and trigger 51 from the
    // newest one. The loop skips the two chunks that were kept.
    node->resizeChunks(4);
    ASSERT_EQ(node->chunkCount(), 4u);
    for (auto it = std::next(node->chunks.begin(), 2); it != node->chunks.end(); ++it) {
        EXPECT_TRUE((*it)->data.empty());
        EXPECT_EQ((*it)->timestamp, 50u);
        EXPECT_EQ((*it)->trigger, 51u);
        // The extra header belongs to the chunk it was set on and is not handed to the new ones.
        EXPECT_FALSE((*it)->extraHeader);
    }
    // addChunks counts on top of what is there, while resizeChunks names the final count: 4 + 3 =
    // 7.
    node->addChunks(3);
    EXPECT_EQ(node->chunkCount(), 7u);
    EXPECT_EQ(node->lastDataChunk().trigger, 51u);
    node->resizeChunks(0);
    EXPECT_TRUE(node->empty());
}

TYPED_TEST_P(NodeOperations, AddChunksOnAnEmptyNodeGivesZeroHeaders) {
    auto node = boost::make_shared<typename TestFixture::Node>(1);
    node->addChunks(3);
    // empty() is about chunks and allChunksEmpty() about samples: three chunks without a sample
    // make the first false and the second true.
    EXPECT_FALSE(node->empty());
    EXPECT_TRUE(node->allChunksEmpty());
    EXPECT_EQ(node->chunkCount(), 3u);
    // There is no earlier chunk to take a header from, so time stamp and trigger start at zero.
    for (const auto& chunk : node->chunks) {
        EXPECT_EQ(chunk->timestamp, 0u);
        EXPECT_EQ(chunk->trigger, 0u);
        EXPECT_FALSE(chunk->fillGaps);
    }
}

TYPED_TEST_P(NodeOperations, UpdateLastValueKeepsTheNewestSampleAndEmptiesTheLastChunk) {
    auto node = TestFixture::nodeOf({{1, 2}, {3, 4}});
    node->lastDataChunk().fillGaps = true;
    // nodeOf filled the chunk directly, so this value can only come from the newest sample in the
    // last chunk. After the update that chunk is empty and the same value comes from the node's
    // own copy.
    EXPECT_EQ(stampOf(node->getLastValue()), 4u);

    node->updateLastValue();
    // Only the samples go. The chunk stays in the node with its time stamp, trigger and flags, so
    // the stream can go on in it.
    ASSERT_EQ(node->chunkCount(), 2u);
    const auto& last = node->lastDataChunk();
    EXPECT_TRUE(last.data.empty());
    EXPECT_EQ(last.timestamp, 4u);
    EXPECT_EQ(last.trigger, 5u);
    EXPECT_TRUE(last.fillGaps);
    EXPECT_EQ(stampOf(node->getLastValue()), 4u);
    EXPECT_EQ(stampOf(node->lastSample()), 4u);
    // makeElement gave each vector three values, yet the kept one has none: for this type only the
    // time stamp is checked to survive.
    if constexpr (std::is_same_v<TypeParam, CoreVectorData>) {
        // The rest of a vector node's last value is its block assembler.
        EXPECT_TRUE(node->getLastValue().data.empty());
    }
}

TYPED_TEST_P(NodeOperations, RecycleFirstChunkReusesTheOldestBufferAsNewestChunk) {
    auto node = TestFixture::nodeOf({{1, 2}, {3}, {5}});
    // The address is taken before the call, so that the last expectation can show that the memory
    // itself moved to the back and was not allocated anew.
    const auto* oldestBuffer = node->chunks.front()->data.data();
    // The chunk with 1 and 2 goes from the front to the back, loses its samples and takes the
    // header of the chunk that was newest until then: time stamp 5 and trigger 6.
    node->recycleFirstChunk();
    EXPECT_EQ(TestFixture::contentOf(*node), (std::vector<std::vector<uint64_t>>{{3}, {5}, {}}));
    EXPECT_EQ(node->lastDataChunk().timestamp, 5u);
    EXPECT_EQ(node->lastDataChunk().trigger, 6u);
    EXPECT_EQ(node->lastDataChunk().data.data(), oldestBuffer);
}

TYPED_TEST_P(NodeOperations, RecycleFirstChunkOfASingleChunkLeavesTheNodeEmpty) {
    auto node = TestFixture::nodeOf({{1}});
    // No other chunk is left to take a header from, so the call throws. The chunk is gone all the
    // same: a caller that catches the exception goes on with an empty node.
    EXPECT_THROW(node->recycleFirstChunk(), QOAPIException);
    EXPECT_TRUE(node->empty());
}

TYPED_TEST_P(NodeOperations, CreateWithLastChunkMakesAnIndependentCopy) {
    auto node = TestFixture::nodeOf({{1}, {2, 3}});
    node->lastDataChunk().extraHeader = boost::make_shared<RecordingHeader>(7);
    node->setFlag(true);
    node->clockBase = 1e-6;

    // Only the newest chunk is copied, but the settings of the node come along: flag, timestamped
    // and clockBase.
    auto copy = boost::dynamic_pointer_cast<typename TestFixture::Node>(node->createWithLastChunk());
    ASSERT_TRUE(copy);
    EXPECT_EQ(TestFixture::contentOf(*copy), (std::vector<std::vector<uint64_t>>{{2, 3}}));
    EXPECT_TRUE(copy->flag);
    EXPECT_EQ(copy->timestamped, 1);
    EXPECT_EQ(copy->clockBase, 1e-6);
    auto copiedExtra = boost::dynamic_pointer_cast<RecordingHeader>(copy->getLastChunkExtra());
    ASSERT_TRUE(copiedExtra);
    // Change both the header and the samples of the copy. The source must still show marker 7 and
    // the stamps 2 and 3, which it would not if either were shared.
    copiedExtra->value = 8;
    copy->lastDataChunk().data.clear();
    EXPECT_EQ(TestFixture::contentOf(*node).back(), (std::vector<uint64_t>{2, 3}));
    EXPECT_EQ(boost::dynamic_pointer_cast<RecordingHeader>(node->getLastChunkExtra())->value, 7);

    // Unlike the copy above, an empty node made from this one takes over the clock base but not
    // the flag.
    auto fresh = node->createEmpty();
    EXPECT_TRUE(fresh->empty());
    EXPECT_FALSE(fresh->flag);
    EXPECT_EQ(fresh->clockBase, 1e-6);
    // Without a last chunk the result is an empty node rather than an exception, and timestamped
    // is still taken over, here as 0.
    auto fromEmpty = boost::make_shared<typename TestFixture::Node>(0)->createWithLastChunk();
    EXPECT_TRUE(fromEmpty->empty());
    EXPECT_EQ(fromEmpty->timestamped, 0);
}

TYPED_TEST_P(NodeOperations, CreateWithLastHeaderStartsWhereTheNodeEnds) {
    auto node = TestFixture::nodeOf({{1}, {2, 3}});
    node->setFlag(true);
    // The new node gets a single chunk with the header of the last one, so the stamps 2 and 3 lead
    // to time stamp 3 and trigger 4.
    auto next = boost::dynamic_pointer_cast<typename TestFixture::Node>(node->createWithLastHeader());
    ASSERT_EQ(next->chunkCount(), 1u);
    EXPECT_TRUE(next->flag);
    EXPECT_EQ(next->lastDataChunk().timestamp, 3u);
    EXPECT_EQ(next->lastDataChunk().trigger, 4u);
    // Spectra in progress go on with the whole last chunk.
    EXPECT_EQ(next->lastDataChunk().data.size(), (std::is_same_v<TypeParam, CoreSpectrumWave> ? 2u : 0u));
}

TYPED_TEST_P(NodeOperations, CopyToAppendsDeepCopiesBehindTheTargetsChunks) {
    auto source = TestFixture::nodeOf({{1}, {2, 3}});
    source->lastDataChunk().extraHeader = boost::make_shared<RecordingHeader>(5);
    source->setFlag(true);
    auto target = TestFixture::nodeOf({{9}});
    target->clockBase = 2e-9;

    // The count equals the number of chunks in the source. They land behind the target's 9 in
    // their old order.
    source->copyTo(target, 2);
    EXPECT_EQ(TestFixture::contentOf(*target), (std::vector<std::vector<uint64_t>>{{9}, {1}, {2, 3}}));
    // The flag follows the source, while the target keeps its own clock base.
    EXPECT_TRUE(target->flag);
    EXPECT_EQ(target->clockBase, 2e-9);
    EXPECT_NE(target->chunks.back(), source->chunks.back());
    // The extra header is cloned as well: writing 6 through the target must leave the source's 5.
    boost::dynamic_pointer_cast<RecordingHeader>(target->getLastChunkExtra())->value = 6;
    EXPECT_EQ(boost::dynamic_pointer_cast<RecordingHeader>(source->getLastChunkExtra())->value, 5);

    auto empty = boost::make_shared<typename TestFixture::Node>(1);
    empty->setFlag(true);
    auto receiver = boost::make_shared<typename TestFixture::Node>(1);
    // A count of 0 matches a source without chunks. No chunk is copied, but the flag still is.
    empty->copyTo(receiver, 0);
    EXPECT_TRUE(receiver->empty());
    EXPECT_TRUE(receiver->flag);
}

TYPED_TEST_P(NodeOperations, CopyToChecksTheCountBeforeTheType) {
    auto source = TestFixture::nodeOf({{1}, {2}});
    auto target = TestFixture::nodeOf({{9}});
    auto other = boost::make_shared<typename TestFixture::OtherNode>(1);
    const char* wrongCount = "Not enough or too many chunks available to copy.";
    EXPECT_TRUE(throwsApiError([&] { source->copyTo(target, 3); }, wrongCount));
    // Both the count and the type are wrong here, and the message tells which check comes first: 3
    // chunks are asked for and the source has 2.
    EXPECT_TRUE(throwsApiError([&] { source->copyTo(other, 3); }, wrongCount));
    EXPECT_TRUE(
        throwsApiError([&] { source->copyTo(other, 2); }, "Nodes of different types cannot be transferred."));
    // Both checks run before anything is copied, so a refused call leaves the targets as they
    // were.
    EXPECT_EQ(target->chunkCount(), 1u);
    EXPECT_TRUE(other->empty());
}

TYPED_TEST_P(NodeOperations, TransferMovesTheChunkObjectsAndTheLastValue) {
    auto source = TestFixture::nodeOf({{1}, {2}, {3}});
    // Keeps 3 as the source's last value, which the transfer then hands to the target along with
    // the chunk.
    source->updateLastValue();
    auto target = TestFixture::nodeOf({{9}});
    const auto oldest = source->chunks.front();

    source->transfer(target, 1);
    // Comparing pointers shows that the chunk object itself changed owner and was not copied.
    EXPECT_EQ(target->chunks.back(), oldest);
    EXPECT_EQ(source->chunkCount(), 2u);
    EXPECT_EQ(stampOf(target->lastValue), 3u);

    source->transfer(target, 0);
    EXPECT_EQ(target->chunkCount(), 2u);

    // Unlike copyTo, a shortfall is noticed only after the available chunks have moved. With 3
    // asked for and 2 left, the call throws, yet the source is empty and the target holds 2 + 2 =
    // 4 chunks.
    EXPECT_TRUE(
        throwsApiError([&] { source->transfer(target, 3); }, "Not enough chunks available to transfer."));
    EXPECT_TRUE(source->empty());
    EXPECT_EQ(target->chunkCount(), 4u);
}

TYPED_TEST_P(NodeOperations, TransfersRefuseANodeOfAnotherType) {
    auto source = TestFixture::nodeOf({{1}});
    auto other = boost::make_shared<typename TestFixture::OtherNode>(1);
    const char* differentTypes = "Nodes of different types cannot be transferred.";
    // The type is checked before a chunk leaves the source, so after three refused calls it still
    // has its one chunk.
    EXPECT_TRUE(throwsApiError([&] { source->transfer(other, 1); }, differentTypes));
    EXPECT_TRUE(throwsApiError([&] { source->transferAndClear(other, 1); }, differentTypes));
    EXPECT_TRUE(throwsApiError([&] { source->transferRecycle(other, 1); }, differentTypes));
    EXPECT_EQ(source->chunkCount(), 1u);
    EXPECT_TRUE(other->empty());
}

TYPED_TEST_P(NodeOperations, TransferAndClearEmptiesTheChunksAndGivesThemTheTargetsHeader) {
    auto source = TestFixture::nodeOf({{1, 2, 3}, {4}});
    source->chunks.front()->extraHeader = boost::make_shared<RecordingHeader>(3);
    // Taken before the transfer, to show that clearing a chunk keeps its memory for the next
    // samples.
    const auto capacity = source->chunks.front()->data.capacity();
    auto target = boost::make_shared<typename TestFixture::Node>(1);
    target->addChunks(1);
    // These values occur nowhere in the source, so finding them in the moved chunks proves that
    // the header came from the target.
    target->lastDataChunk().timestamp = 500;
    target->lastDataChunk().trigger = 7;

    source->transferAndClear(target, 2);
    ASSERT_EQ(target->chunkCount(), 3u);
    for (auto it = std::next(target->chunks.begin()); it != target->chunks.end(); ++it) {
        EXPECT_TRUE((*it)->data.empty());
        EXPECT_EQ((*it)->timestamp, 500u);
        EXPECT_EQ((*it)->trigger, 7u);
    }
    EXPECT_EQ((*std::next(target->chunks.begin()))->data.capacity(), capacity);
    // Only time stamp and trigger are replaced. An extra header that was set on the chunk travels
    // with it.
    EXPECT_TRUE((*std::next(target->chunks.begin()))->extraHeader);

    auto intoEmpty = boost::make_shared<typename TestFixture::Node>(1);
    auto more = TestFixture::nodeOf({{1}});
    // One of the two chunks arrives before the call throws. The target had no chunk to lend a
    // header, so time stamp and trigger become zero instead of keeping 1 and 2.
    EXPECT_TRUE(throwsApiError([&] { more->transferAndClear(intoEmpty, 2); },
                               "Not enough chunks available to transfer."));
    ASSERT_EQ(intoEmpty->chunkCount(), 1u);
    EXPECT_EQ(intoEmpty->lastDataChunk().timestamp, 0u);
    EXPECT_EQ(intoEmpty->lastDataChunk().trigger, 0u);
}

TYPED_TEST_P(NodeOperations, TransferRecycleMakesUpAShortfallWithNewChunks) {
    auto source = TestFixture::nodeOf({{1, 2}});
    auto target = TestFixture::nodeOf({{8}});
    const auto recycled = source->chunks.front();

    // Three chunks are asked for and one is there. It is emptied and moved, two new ones follow,
    // and the target ends with 1 + 3 = 4 chunks. Where transfer throws on a shortfall, this call
    // does not.
    source->transferRecycle(target, 3);
    ASSERT_EQ(target->chunkCount(), 4u);
    EXPECT_EQ(*std::next(target->chunks.begin()), recycled);
    for (auto it = std::next(target->chunks.begin()); it != target->chunks.end(); ++it) {
        EXPECT_TRUE((*it)->data.empty());
        EXPECT_EQ((*it)->timestamp, 8u);
    }
    EXPECT_TRUE(source->empty());
    // The source is empty by now, and asking it for nothing adds nothing.
    source->transferRecycle(target, 0);
    EXPECT_EQ(target->chunkCount(), 4u);
}

TYPED_TEST_P(NodeOperations, SetLastTimestampStampsTheNewestElementAndTheChunk) {
    auto node = TestFixture::nodeOf({{1, 2}});
    node->setLastTimestamp(77);
    EXPECT_EQ(node->getLastChunkTimestamp(), 77u);
    // A string has no time stamp to set, so its text stays "2" and only the chunk's time stamp
    // becomes 77.
    const uint64_t expected = std::is_same_v<TypeParam, std::string> ? 2u : 77u;
    EXPECT_EQ(stampOf(node->lastDataChunk().data.back()), expected);
    EXPECT_EQ(stampOf(node->lastDataChunk().data.front()), 1u);
    // This setter touches the chunk alone: the newest element keeps what it had.
    node->setLastChunkTimestamp(5);
    EXPECT_EQ(node->getLastChunkTimestamp(), 5u);
    EXPECT_EQ(stampOf(node->lastDataChunk().data.back()), expected);
}

TYPED_TEST_P(NodeOperations, ChunkFlagsAreSetOnEveryChunk) {
    // Two chunks are needed to tell these setters from ones that reach only the newest chunk.
    auto node = TestFixture::nodeOf({{1}, {2}});
    node->setFillGapsOfAllChunks(true);
    node->setThrowOnSampleLossOfAllChunks(true);
    for (const auto& chunk : node->chunks) {
        EXPECT_TRUE(chunk->fillGaps);
        EXPECT_TRUE(chunk->throwOnSampleLoss);
    }
}

// A new test must be added to this list too, since googletest reports a defined test that is
// missing here as an error.
REGISTER_TYPED_TEST_SUITE_P(
    NodeOperations, NewNodeHasNoChunkAndRefusesLastChunkAccess, ScalarsCannotBePushedIntoAnyNode,
    ResizeKeepsTheNewestChunksAndGrowsWithTheNewestHeader, AddChunksOnAnEmptyNodeGivesZeroHeaders,
    UpdateLastValueKeepsTheNewestSampleAndEmptiesTheLastChunk,
    RecycleFirstChunkReusesTheOldestBufferAsNewestChunk, RecycleFirstChunkOfASingleChunkLeavesTheNodeEmpty,
    CreateWithLastChunkMakesAnIndependentCopy, CreateWithLastHeaderStartsWhereTheNodeEnds,
    CopyToAppendsDeepCopiesBehindTheTargetsChunks, CopyToChecksTheCountBeforeTheType,
    TransferMovesTheChunkObjectsAndTheLastValue, TransfersRefuseANodeOfAnotherType,
    TransferAndClearEmptiesTheChunksAndGivesThemTheTargetsHeader,
    TransferRecycleMakesUpAShortfallWithNewChunks, SetLastTimestampStampsTheNewestElementAndTheChunk,
    ChunkFlagsAreSetOnEveryChunk);

}  // namespace kelvor::test
