/*
 * Tests when the queue of unsent messages stops taking stream data: when its oldest message is too
 * old and the client takes no more, or when it holds too many bytes. The tests push frames, move a
 * manual clock and report bytes as written. Once stopped, the stream stays off until the queue is
 * empty.
 */
#include "sim/SimOutputQueue.hpp"

#include <gtest/gtest.h>

namespace kelvor {
namespace {

using namespace std::chrono_literals;

SimFrame frameOf(std::size_t bytes) {
    return std::make_shared<const std::vector<std::uint8_t>>(bytes, std::uint8_t{0});
}

// The queue asks this whether the client has stopped taking bytes; true means that it has.
const auto clientFull = [] { return true; };

TEST(SimOutputQueue, AStaleQueueStopsTheStreamUntilItIsWrittenOut) {
    ManualTime time;
    SimOutputQueue queue(time.clock());
    EXPECT_TRUE(queue.takesStream(clientFull)) << "an empty queue";
    queue.push(frameOf(100));
    time += 200ms;
    queue.push(frameOf(100));
    // The first frame was pushed at 0 and the second at 200 ms, so the oldest is now exactly
    // maxAge old. One more millisecond puts it over.
    time += SimOutputQueue::maxAge - 200ms;
    EXPECT_TRUE(queue.takesStream(clientFull)) << "the oldest waited exactly the limit";
    time += 1ms;
    EXPECT_FALSE(queue.takesStream(clientFull));

    queue.written(60);
    EXPECT_FALSE(queue.takesStream(clientFull)) << "a message partly written keeps its age";
    queue.written(40);
    queue.push(frameOf(10));  // a reply
    EXPECT_FALSE(queue.takesStream(clientFull))
        << "the next message is young enough, yet one gap beats a gap every few events";
    // The 110 bytes are the second frame of 100 and the reply of 10.
    queue.written(110);
    EXPECT_TRUE(queue.empty());
    EXPECT_TRUE(queue.takesStream(clientFull));
    queue.push(frameOf(100));
    EXPECT_TRUE(queue.takesStream(clientFull)) << "a fresh queue after the drop";
}

// The simulator itself fell behind (a starved core): its queue is old, but the client reads all it gets.
TEST(SimOutputQueue, AnOldQueueKeepsTheStreamWhileTheClientTakesMore) {
    ManualTime time;
    SimOutputQueue queue(time.clock());
    queue.push(frameOf(100));
    time += 10 * SimOutputQueue::maxAge;
    int asked = 0;
    EXPECT_TRUE(queue.takesStream([&] {
        ++asked;
        return false;
    }));
    // An old queue makes it ask the client's state, and once is enough for one decision.
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(queue.takesStream(clientFull)) << "the same queue once the client stops taking bytes";
}

TEST(SimOutputQueue, TooManyBytesStopTheStreamAtOnce) {
    ManualTime time;
    SimOutputQueue queue(time.clock());
    const auto clientTakesMore = [] { return false; };
    queue.push(frameOf(SimOutputQueue::maxBytes));
    EXPECT_TRUE(queue.takesStream(clientTakesMore));
    queue.push(frameOf(1));
    EXPECT_FALSE(queue.takesStream(clientTakesMore)) << "memory is bounded whatever the client takes";
    // The queue is back at exactly maxBytes, which was accepted before, but the stop holds until
    // the rest is written.
    queue.written(1);
    EXPECT_FALSE(queue.takesStream(clientFull));
    queue.written(SimOutputQueue::maxBytes);
    EXPECT_TRUE(queue.takesStream(clientFull));
}

TEST(SimOutputQueue, WritesAcrossMessagesAdvanceEachInOrder) {
    SimOutputQueue queue;
    queue.push(frameOf(10));
    queue.push(frameOf(20));
    queue.push(frameOf(30));
    // Of the 25 bytes, 10 finish the first message and 15 go into the second. That leaves 5 + 30 =
    // 35 for the next write.
    queue.written(25);
    ASSERT_EQ(queue.messages().size(), 2u);
    EXPECT_EQ(queue.messages().front().frame->size(), 20u);
    EXPECT_EQ(queue.messages().front().offset, 15u);
    queue.written(35);
    EXPECT_TRUE(queue.empty());
}

}  // namespace
}  // namespace kelvor
