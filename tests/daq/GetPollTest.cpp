/*
 * Drives poll and get of a connection over the fake state and reads the results back from a node
 * tree. A test queues events, or fills listing and answers for a get, then lets the connection
 * drain them into the tree and checks values, time stamps, log records and the requests still
 * tracked. Time is part of the script: each poll of the state costs a millisecond unless a test
 * replaces the hook, and tests add seconds to cross a limit. Events and answers have to be in
 * place before the call that consumes them.
 */
#include "DaqTestSupport.hpp"
#include "base/LogCapture.hpp"
#include "client/QOSamples.hpp"
#include "client/QOVectorData.hpp"
#include "daq/EventNodeFactory.hpp"
#include "node/Data.hpp"
#include "node/NodeTree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace kelvor::test {
namespace {

using Event = FakeConnectionState::ScriptedEvent;

// Copies the records byte by byte into the form in which an event carries them, so T has to be
// trivially copyable.
template <typename T>
std::vector<std::uint8_t> bytesOf(const std::vector<T>& records) {
    std::vector<std::uint8_t> out(records.size() * sizeof(T));
    std::memcpy(out.data(), records.data(), out.size());
    return out;
}

// The record is a bare double without a time stamp, so the poll has to supply one.
Event plainDouble(const std::string& path, double value) {
    return {QO_VALUE_TYPE_DOUBLE, path, bytesOf<double>({value})};
}

Event demod(const std::string& path, std::uint64_t ts) {
    // Zeroed first, so that the time stamp is the only field that differs between samples.
    QODemodSample sample{};
    sample.timeStamp = ts;
    return {QO_VALUE_TYPE_DEMOD_SAMPLE, path, bytesOf<QODemodSample>({sample})};
}

Event asyncReplies(const std::vector<QOAsyncReply>& replies) {
    // The count tells the reader how many replies lie one after another in data, so it has to
    // follow the size of the list.
    return {QO_VALUE_TYPE_ASYNC_REPLY, "/dev1/async", bytesOf(replies),
            static_cast<std::uint32_t>(replies.size())};
}

bool contains(const std::vector<std::string>& records, const std::string& text) {
    return std::any_of(records.begin(), records.end(),
                       [&](const std::string& r) { return r.find(text) != std::string::npos; });
}

struct PollFixture : FakeConnection {
    DAQNodeTree tree;
    // The poll reads this rate for a device and stores its reciprocal in the node: 1e8 becomes a
    // clockBase of 1e-8. Left unset, the fake would answer 0.
    PollFixture() { state->doubles["/dev1/clockbase"] = 1e8; }
    // With a millisecond for each poll of the state, the default 0.05 seconds allow about fifty
    // polls, enough to drain the few events these tests queue. The last argument is the number of
    // chunks of a new node.
    void pollEvents(double seconds = 0.05, std::uint32_t flags = 0) {
        connection->poll(seconds, 1, tree, flags, 1);
    }
    template <typename T>
    qoData<T>& node(const std::string& path) {
        // The path has to be in the tree already and spelled in lower case, since the result of
        // find is used unchecked. A node of another type makes the cast throw std::bad_cast, which
        // fails the test.
        return dynamic_cast<qoData<T>&>(*tree.find(path)->second);
    }
};

TEST(PollTest, RecordingTimeMustBePositive) {
    // NaN is in the list because it compares false with everything: a check for seconds <= 0 alone
    // would let it through.
    for (const double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        PollFixture f;
        f.state->events.push_back(plainDouble("/dev1/a", 1));
        try {
            f.pollEvents(bad);
            ADD_FAILURE() << "no error for " << bad;
        } catch (const QOException& error) {
            EXPECT_STREQ(error.what(), "Recording time must be positive.");
        }
        // The event still being queued shows that the time is checked before the state is polled.
        EXPECT_EQ(f.state->events.size(), 1u) << "nothing polled";
    }
}

TEST(PollTest, RecordingTimeBeyondTheClockIsRefused) {
    PollFixture f;
    // Both values are positive and pass the first check, but the end of such a recording lies
    // beyond what the clock can express.
    EXPECT_THROW(f.pollEvents(1e300), QOAPIException);
    EXPECT_THROW(f.pollEvents(std::numeric_limits<double>::infinity()), QOAPIException);
}

TEST(PollTest, BelowOneMicrosecondNothingIsPolledButTheTrackerIsPruned) {
    PollFixture f;
    f.connection->registerAsyncRequest(6, "/dev1/demods/0/sample", 5);
    // One second past the sixty that a request is tracked, so the poll has to drop it although it
    // reads no event.
    f.time += std::chrono::seconds(61);
    f.state->events.push_back(plainDouble("/dev1/a", 1));
    f.pollEvents(0.9e-6);
    EXPECT_EQ(f.state->events.size(), 1u);
    EXPECT_EQ(f.connection->trackedAsyncRequests(), 0u);
}

TEST(PollTest, UntimedValuesTakeTheNewestDemodulatorStampAndThenCountUp) {
    PollFixture f;
    // Stamps start at 1, so the first two values of a get 1 and 2. The sample moves the newest
    // stamp to 1000, which the next value of a and the first of b both take. The last value of a
    // would repeat 1000 and therefore gets 1001: counting up is done for each node on its own.
    f.state->events = {
        plainDouble("/DEV1/A", 1), plainDouble("/dev1/a", 2), demod("/dev1/demods/0/sample", 1000),
        plainDouble("/dev1/a", 3), plainDouble("/dev1/b", 4), plainDouble("/dev1/a", 5)};
    f.pollEvents();
    auto& a = f.node<CoreDouble>("/dev1/a").lastDataChunk().data;
    ASSERT_EQ(a.size(), 4u) << "upper-case path lands under the lower-case key";
    EXPECT_EQ(a[0].timestamp, 1u);
    EXPECT_EQ(a[1].timestamp, 2u);
    EXPECT_EQ(a[2].timestamp, 1000u);
    EXPECT_EQ(a[3].timestamp, 1001u);
    EXPECT_EQ(f.node<CoreDouble>("/dev1/b").lastDataChunk().data[0].timestamp, 1000u);
    EXPECT_DOUBLE_EQ(f.tree.find("/dev1/a")->second->clockBase, 1e-8);
}

TEST(PollTest, OlderDemodulatorStampIsReportedAsInversion) {
    PollFixture f;
    // The first value of a takes 1000. After the older sample the second one takes 500: a repeated
    // stamp is counted up, but a smaller one is stored as it is and reported.
    f.state->events = {demod("/dev1/demods/0/sample", 1000), plainDouble("/dev1/a", 1),
                       demod("/dev1/demods/0/sample", 500), plainDouble("/dev1/a", 2)};
    LogCapture log;
    f.pollEvents();
    EXPECT_TRUE(contains(log.records(), "Timestamp inversion on path /dev1/a")) << log.records().size();
    EXPECT_EQ(f.node<CoreDouble>("/dev1/a").lastDataChunk().data.back().timestamp, 500u);
}

TEST(PollTest, NewNodesGetChunksAndFlags) {
    PollFixture f;
    f.state->events = {demod("/dev1/demods/0/sample", 1000)};
    // The tree is empty, so the poll creates the node itself and has to hand on both the flags 1
    // and 4 and the chunk count of 3.
    f.connection->poll(0.01, 1, f.tree, 1 | 4, 3);
    auto& node = f.node<qoDemodSample>("/dev1/demods/0/sample");
    EXPECT_EQ(node.chunkCount(), 3u);
    EXPECT_TRUE(node.lastDataChunk().fillGaps);
    EXPECT_TRUE(node.lastDataChunk().throwOnSampleLoss);
}

// One block of a vector of 8-bit elements 0, 1, 2, ... (`total` of them) in blocks of `perBlock`.
Event vectorBlock(const std::string& path, std::uint32_t index, std::uint32_t perBlock, std::uint64_t total) {
    QOVectorData block{};
    block.timestamp = 5000;
    block.blockIndex = index;
    block.totalElements = total;
    // The index has to lie inside the vector: past its end, total - blockOffset below would wrap
    // around, as both are unsigned.
    block.blockOffset = std::uint64_t{index} * perBlock;
    // The last block holds only what is left: with 450 elements in blocks of 100, block 4 starts
    // at 400 and carries 50.
    block.blockElements =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(perBlock, total - block.blockOffset));
    block.elementType = QO_VECTOR_ELEMENT_TYPE_UINT8;
    std::vector<std::uint8_t> data(QOVectorData::kElementsOffset + block.blockElements);
    std::memcpy(data.data(), &block, sizeof(block));
    for (std::uint32_t i = 0; i < block.blockElements; ++i) {
        // Values wrap at 256, so element 300 holds 44. The tests that read the vector back apply
        // the same cast.
        data[QOVectorData::kElementsOffset + i] = static_cast<std::uint8_t>(block.blockOffset + i);
    }
    return {QO_VALUE_TYPE_VECTOR_DATA, path, data};
}

// A session polls into an intake tree that it empties into its buffer after every poll: the blocks of one
// vector that two polls share make one whole vector there.
TEST(PollTest, AVectorWhoseBlocksTwoPollsShareArrivesWhole) {
    const std::string path = "/dev1/awgs/0/waveform/waves/0";
    struct Case {
        const char* name;
        std::vector<std::uint32_t> blocksPerPoll;  // of five blocks
    };
    for (const Case& c : std::vector<Case>{{"all in one poll", {5}},
                                           {"cut after the first block", {1, 4}},
                                           {"cut twice", {2, 1, 2}},
                                           {"a poll between that brings none", {3, 0, 2}}}) {
        SCOPED_TRACE(c.name);
        PollFixture f;
        DAQNodeTree buffer;
        // Runs on across the polls of a case, so that each case sends the blocks 0 to 4 once and
        // in order, however they are cut.
        std::uint32_t next = 0;
        for (const std::uint32_t count : c.blocksPerPoll) {
            for (std::uint32_t i = 0; i < count; ++i, ++next) {
                f.state->events.push_back(vectorBlock(path, next, 100, 450));
            }
            // A count of 0 makes this a poll without events, after which the vector begun earlier
            // still has to be open for its next block.
            f.pollEvents();
            buffer.appendFrom(f.tree);
        }
        const auto entry = buffer.find(path);
        ASSERT_NE(entry, buffer.end());
        const auto& vectors = dynamic_cast<qoData<CoreVectorData>&>(*entry->second).lastDataChunk().data;
        // One vector and not one for each poll: the later parts have to join the first one in the
        // buffer.
        ASSERT_EQ(vectors.size(), 1u);
        ASSERT_EQ(vectors[0].data.size(), 450u);
        // Comparing each element also finds parts that were joined in the wrong order or at the
        // wrong offset, which the size alone would not show.
        for (std::size_t i = 0; i < 450; ++i) {
            ASSERT_EQ(vectors[0].data[i], static_cast<std::uint8_t>(i)) << "element " << i;
        }
    }
}

TEST(PollTest, AVectorCutByAPollStillRefusesALostBlock) {
    const std::string path = "/dev1/awgs/0/waveform/waves/0";
    PollFixture f;
    DAQNodeTree buffer;
    f.state->events = {vectorBlock(path, 0, 100, 300)};
    f.pollEvents();
    buffer.appendFrom(f.tree);
    LogCapture log;
    // Block 1 of the three never comes. The gap has to be noticed although block 0 arrived in an
    // earlier poll and has already moved to the buffer.
    f.state->events = {vectorBlock(path, 2, 100, 300)};
    f.pollEvents();
    buffer.appendFrom(f.tree);
    EXPECT_TRUE(contains(log.records(), "Vector transfer: lost block(s) 1 - 1")) << log.records().size();
    const auto entry = buffer.find(path);
    ASSERT_NE(entry, buffer.end());
    // The part that had arrived is dropped as well, so a reader does not meet a vector with a
    // hole.
    EXPECT_TRUE(dynamic_cast<qoData<CoreVectorData>&>(*entry->second).lastDataChunk().data.empty());
}

TEST(PollTest, UnknownValueTypeKeepsTheNodesBefore) {
    PollFixture f;
    // The order matters: the known event is stored before the type 99 makes the poll throw, and
    // the tree keeps that one node and gains none for /dev1/b.
    f.state->events = {plainDouble("/dev1/a", 1), Event{99, "/dev1/b", {0, 0, 0, 0, 0, 0, 0, 0}}};
    try {
        f.pollEvents();
        ADD_FAILURE() << "no error";
    } catch (const QOException& error) {
        EXPECT_STREQ(error.what(), "Unknown event type.");
    }
    EXPECT_EQ(f.tree.size(), 1u);
}

TEST(AsyncReplyTest, RepliesSettleOrLogTheirMismatch) {
    struct Case {
        std::string name;
        QOAsyncReply reply;
        std::string logged;  // empty: nothing at error level
        std::size_t trackedAfter;
    };
    // The fields that vary are the command, the error and the tag, in that order; 0x4003 is the
    // 16387 in the message. The open request has command 6 and tag 7. A reply with its tag ends
    // the tracking even when the command differs or an error comes with it, while an unknown tag
    // leaves it open.
    const std::vector<Case> cases = {
        {"answered", {0, 0, 6, 0, 7}, "", 0},
        {"unknown tag", {0, 0, 6, 0, 8}, "ASYNC: no request tracking with tag=8, cmd=6", 1},
        {"wrong command",
         {0, 0, 4, 0, 7},
         "ASYNC: cmd=4 in reply with tag=7 does not match cmd=6 in the request with the same tag",
         0},
        {"error",
         {0, 0, 6, 0x4003, 7},
         "ASYNC: got error=16387 reply for request with tag=7, cmd=6, path=/dev1/x",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PollFixture f;
        f.connection->registerAsyncRequest(6, "/dev1/x", 7);
        f.state->events = {asyncReplies({c.reply})};
        // Captures the error level only, so that the answered case can demand an empty log.
        LogCapture log(logging::error);
        f.pollEvents();
        EXPECT_EQ(f.connection->trackedAsyncRequests(), c.trackedAfter);
        if (c.logged.empty()) {
            EXPECT_TRUE(log.records().empty());
        } else {
            EXPECT_TRUE(contains(log.records(), c.logged));
        }
    }
}

TEST(AsyncReplyTest, SeveralRepliesInOneEventSettleInOrder) {
    PollFixture f;
    for (std::uint32_t tag = 1; tag <= 3; ++tag) {
        f.connection->registerAsyncRequest(4, "/dev1/p" + std::to_string(tag), tag);
    }
    // Tags 3 and 1 are answered, against the order of the requests and in one event, so both
    // records have to be read and matched by tag.
    f.state->events = {asyncReplies({{0, 0, 4, 0, 3}, {0, 0, 4, 0, 1}})};
    f.pollEvents();
    EXPECT_EQ(f.connection->trackedAsyncRequests(), 1u);

    LogCapture log(logging::error);
    // Had the first event settled the wrong request, this reply would find no match and log an
    // error.
    f.state->events = {asyncReplies({{0, 0, 4, 0, 2}})};
    f.pollEvents();
    EXPECT_EQ(f.connection->trackedAsyncRequests(), 0u) << "tag 2 was the one left";
    EXPECT_TRUE(log.records().empty());
}

TEST(PollTest, ConnectingAnewStartsTheTimeStampsAgain) {
    PollFixture f;
    f.connection->connect();
    f.state->events = {demod("/dev1/demods/0/sample", 1000)};
    f.pollEvents();
    EXPECT_EQ(f.connection->lastTimestamp(), 1000u);
    // The state still reports a connection, so this call neither connects nor touches the stamp.
    f.connection->connect();
    EXPECT_EQ(f.connection->lastTimestamp(), 1000u) << "a connected instance returns at once";
    EXPECT_EQ(f.state->connects, 1);

    // Drops the connection without a disconnect call, so the next connect is a real one and sets
    // the stamp back to 1.
    f.state->connected = false;
    f.connection->connect();
    EXPECT_EQ(f.connection->lastTimestamp(), 1u);
    EXPECT_EQ(f.state->connects, 2);
}

TEST(AsyncReplyTest, UnansweredRequestsRunOutAfterSixtySeconds) {
    PollFixture f;
    f.connection->registerAsyncRequest(6, "/dev1/demods/0/sample", 1);
    f.connection->registerAsyncRequest(6, "/dev1/oscs/0/freq", 2);
    f.connection->registerAsyncRequest(4, "/dev1/demods/1/sample", 3);
    // The limit is 60 seconds: the poll here runs at 59 seconds and keeps all three, and the one
    // after two more seconds finds them at about 61.
    f.time += std::chrono::seconds(59);
    f.pollEvents();
    EXPECT_EQ(f.connection->trackedAsyncRequests(), 3u);

    f.time += std::chrono::seconds(2);
    LogCapture log(logging::error);
    f.pollEvents();
    EXPECT_EQ(f.connection->trackedAsyncRequests(), 0u);
    const auto records = log.records();
    // Only command 6 on a sample path ends silently. Tag 2 has the same command on another path
    // and tag 3 the other command on a sample path, and both are logged. The space after the
    // number keeps longer tags that start with 1 from matching.
    EXPECT_FALSE(contains(records, "tag=1 ")) << "a stream value request ends silently";
    EXPECT_TRUE(contains(
        records,
        "ASYNC: no reply for tag=2 within timeout=60s, cmd=6, path=/dev1/oscs/0/freq - stop tracking"));
    EXPECT_TRUE(
        contains(records, "ASYNC: no reply for tag=3 within timeout=60s, cmd=4, path=/dev1/demods/1/sample"));
}

// The answer to the liveness question comes in the stream's order: a reader that falls behind finds it
// late behind the data, and only a question still open once everything is read makes the server late. The
// poll tells whether it read to the end, so that a reader behind reads on at once.
TEST(AsyncReplyTest, AQuestionCountsAgainstTheServerOnlyOnceNothingIsLeftToRead) {
    using namespace std::chrono_literals;
    PollFixture f;
    f.connection->connect();
    f.connection->askForAnswer();
    f.time += 3s;
    // Two measures of the same question: unansweredFor counts from the moment of asking, while
    // unansweredByServer stays 0 until the data queued before the answer has been read.
    EXPECT_EQ(f.connection->unansweredFor(), 3s);
    EXPECT_EQ(f.connection->unansweredByServer(), 0ns) << "nothing read since the question";

    for (int i = 0; i < 100; ++i) {
        f.state->events.push_back(plainDouble("/dev1/oscs/0/freq", i));
    }
    // Ten milliseconds at one per event read about ten of the hundred, so the poll stops with data
    // left and cannot blame the server.
    f.connection->poll(0.01, ConnectionState::kArrivedOnly, f.tree, 0, 1);
    ASSERT_FALSE(f.state->events.empty()) << "the poll's time ran out before the data";
    EXPECT_FALSE(f.connection->readToTheEnd());
    EXPECT_EQ(f.connection->unansweredByServer(), 0ns);

    // A second is more than the remaining events need, so this poll ends because the queue is
    // empty.
    f.connection->poll(1.0, ConnectionState::kArrivedOnly, f.tree, 0, 1);
    ASSERT_TRUE(f.state->events.empty());
    EXPECT_TRUE(f.connection->readToTheEnd());
    // The age counts from the question and not from the end of reading: 3 seconds plus a
    // millisecond or so for each event read.
    EXPECT_GE(f.connection->unansweredByServer(), 3s);
    EXPECT_LT(f.connection->unansweredByServer(), 4s);

    // The question was the first asynchronous request of this connection and so carries tag 1; its
    // reply closes it.
    f.connection->handleAsyncReply(QOAsyncReply{0, 0, 4, 0, 1});
    f.pollEvents();
    EXPECT_EQ(f.connection->unansweredByServer(), 0ns);
}

struct GetFixture : PollFixture {
    // The key has to be spelled as the connection asks for it, which is in lower case even when
    // the listing is not.
    void answer(const std::string& path, const Event& event) { state->answers[path] = event; }
};

TEST(GetTest, StoresEveryListedNodeUnderItsLowerCasePath) {
    GetFixture f;
    // The listing has an upper-case path and a blank line, and neither may lead to an extra node
    // or a second key.
    f.state->listing = "/DEV1/A\n\n/dev1/b\n";
    f.answer("/dev1/a", plainDouble("/DEV1/A", 1.5));
    f.answer("/dev1/b", {QO_VALUE_TYPE_INTEGER_TS, "/dev1/b", bytesOf<QOIntegerDataTS>({{99, 4}})});
    // A node from an earlier get is put in first: the get has to replace it and not append to it,
    // so that holders of the old node see no change.
    const qoNodePtr old = createEventNode(QO_VALUE_TYPE_DOUBLE);
    old->resizeChunks(1);
    f.tree["/dev1/a"] = old;
    f.connection->get("/DEV1", f.tree, 8 | 1);
    // The caller's flags 9 reach the state as 15, so the get adds 2 and 4 to whatever it is given.
    EXPECT_EQ(f.state->calls.front(), "listNodes /DEV1 15");
    ASSERT_EQ(f.tree.size(), 2u);
    EXPECT_DOUBLE_EQ(f.node<CoreDouble>("/dev1/a").lastDataChunk().data.at(0).value, 1.5);
    EXPECT_NE(f.tree.find("/dev1/a")->second, old) << "replaced";
    EXPECT_EQ(f.node<CoreInteger>("/dev1/b").lastDataChunk().data.at(0).value, 4);
}

TEST(GetTest, ListingOfSeveralMegabytesIsFetchedWhole) {
    GetFixture f;
    const std::string folder = "/dev1/" + std::string(100, 'f') + "/";
    constexpr int kNodes = 40'000;
    // Each line has 107 characters of folder, up to five digits and a line feed, about 4.5 million
    // bytes in all.
    for (int i = 0; i < kNodes; ++i) {
        const std::string node = folder + std::to_string(i);
        f.state->listing += node + "\n";
        f.answer(node, plainDouble(node, i));
    }
    ASSERT_GT(f.state->listing.size(), 4'000'000u);
    f.connection->get("/dev1", f.tree, 0);
    ASSERT_EQ(f.tree.size(), std::size_t{kNodes});
    EXPECT_DOUBLE_EQ(f.node<CoreDouble>(folder + "39999").lastDataChunk().data.at(0).value, 39999);
}

TEST(GetTest, EventsOfOtherPathsStayForTheNextPoll) {
    GetFixture f;
    f.state->listing = "/dev1/a\n/dev1/b";
    f.answer("/dev1/a", plainDouble("/dev1/a", 1));
    f.answer("/dev1/b", plainDouble("/dev1/b", 2));
    // Streaming goes on while the get runs: samples before, between and after the answers.
    f.state->events = {demod("/dev1/demods/0/sample", 100), demod("/dev1/demods/0/sample", 200)};
    // Kept so that the new hook still moves the clock, and so that it can be put back afterwards.
    const auto advance = f.state->onPoll;
    f.state->onPoll = [&] {
        advance();
        // The limit of four keeps the stream from growing without end. Once the two answers are
        // taken out, the samples 100, 200 and 300 are left.
        if (f.state->events.size() < 4) {
            f.state->events.push_back(demod("/dev1/demods/0/sample", 300));
        }
    };
    f.connection->get("/dev1", f.tree, 0);
    EXPECT_EQ(f.tree.size(), 2u);
    EXPECT_EQ(f.tree.find("/dev1/demods/0/sample"), f.tree.end());

    // Without this the poll below would be fed further samples while it reads, and the comparison
    // of the stamps would fail.
    f.state->onPoll = advance;
    DAQNodeTree polled;
    f.connection->poll(0.01, 1, polled, 0, 1);
    std::vector<std::uint64_t> stamps;
    for (const auto& sample :
         dynamic_cast<qoData<qoDemodSample>&>(*polled.find("/dev1/demods/0/sample")->second)
             .lastDataChunk()
             .data) {
        stamps.push_back(sample.timestamp);
    }
    EXPECT_EQ(stamps, (std::vector<std::uint64_t>{100, 200, 300})) << "every sample kept, in order";
}

TEST(GetTest, NodesThatDoNotAnswerAreLoggedAfterTenSeconds) {
    GetFixture f;
    f.state->listing = "/dev1/a\n/dev1/silent";
    f.answer("/dev1/a", plainDouble("/dev1/a", 1));
    // Each poll now costs a second, so the wait for /dev1/silent, which has no answer, runs out
    // after about ten polls.
    f.state->onPoll = [&] { f.time += std::chrono::seconds(1); };
    LogCapture log(logging::warning);
    f.connection->get("/dev1", f.tree, 0);
    // The node that did answer is kept, and the missing one is a warning and no exception.
    EXPECT_EQ(f.tree.size(), 1u);
    EXPECT_TRUE(contains(log.records(), "Missing nodes during get command. /dev1/silent "));
}

}  // namespace
}  // namespace kelvor::test
