// The buffer cycle of a session's update thread, driven with times of the test's choosing.
#include "session/SessionBuffer.hpp"

#include <gtest/gtest.h>

#include <optional>

#include <boost/make_shared.hpp>

#include "base/LogCapture.hpp"
#include "model/SessionContext.hpp"
#include "node/Data.hpp"

namespace kelvor {
namespace {

constexpr int64_t oneSecond = SessionSaveSettings::kNanosecondsPerSecond;
const char* const absentWarning =
    "[warning] Client does not call in for updates. Will clear buffers to avoid memory overflow.";

class RecordingSaveStep : public SaveStep {
public:
    uint64_t feedSaveEngine(DAQNodeTree& pollTree, std::vector<StreamingTransition>& transitions,
                            uint64_t count, DAQNodeTree& recycleTree) override {
        handOvers.push_back(transitions);
        samplesHanded.push_back(pollTree.empty() ? 0 : samples(pollTree));
        pollTree.transferAndClearTo(recycleTree, count);
        return 3;
    }
    void stopRecordingOnLowMemory(uint64_t queuedChunks, float /*memoryLoad*/) override {
        queued.push_back(queuedChunks);
    }

    // The samples of the oldest window, the one a hand-over of one chunk takes.
    static std::size_t samples(DAQNodeTree& tree) {
        return dynamic_cast<qoData<CoreDouble>&>(*tree.begin()->second).chunks.front()->data.size();
    }

    std::vector<std::vector<StreamingTransition>> handOvers;
    std::vector<std::size_t> samplesHanded;
    std::vector<uint64_t> queued;
};

// A session buffer created at time 0 (first check at 10 s) and one turn's worth of polled data.
class SessionBufferTest : public ::testing::Test {
protected:
    SessionBufferTest() : save(0), buffer(save) {}

    // One update-thread turn at time t: one new sample (stamped t unless told otherwise), then the check,
    // as the session runs it.
    void turn(int64_t t, bool streaming, std::optional<uint64_t> stamp = std::nullopt) {
        buffer.updateStreamingState(streaming, static_cast<uint64_t>(t / 1000), t);
        buffer.checkBuffer(t, streaming, saveStep, 0.0f);
        DAQNodeTree intake;
        auto node = boost::make_shared<qoData<CoreDouble>>(1);
        node->addChunks(1);
        node->lastDataChunk().data.push_back(CoreDouble{stamp.value_or(static_cast<uint64_t>(t)), 1.0});
        intake["/dev1/demods/0/sample"] = node;
        buffer.takeOver(intake, streaming);
    }

    std::size_t buffered() { return RecordingSaveStep::samples(buffer.polled()); }

    SessionSaveSettings save;
    SessionBuffer buffer;
    RecordingSaveStep saveStep;
};

TEST_F(SessionBufferTest, AfterAFetchTheDueBufferIsReducedToLastValues) {
    turn(1 * oneSecond, false);
    turn(5 * oneSecond, false);
    EXPECT_EQ(buffered(), 2u);
    buffer.clientFetched();
    turn(10 * oneSecond, false);  // not later than the check
    EXPECT_EQ(buffered(), 3u);
    buffer.clientFetched();
    turn(11 * oneSecond, false);
    EXPECT_EQ(buffered(), 1u);  // reduced, then this turn's sample
    EXPECT_EQ(save.nextBufferCheck, 21 * oneSecond);
    EXPECT_TRUE(saveStep.handOvers.empty());
}

TEST_F(SessionBufferTest, AbsentClientTrimsEveryTwoBufferLengthsAndWarnsOnce) {
    test::LogCapture log(logging::warning);
    turn(1 * oneSecond, false);
    turn(15 * oneSecond, false);  // due, but polled since the last fetch: kept
    EXPECT_EQ(buffered(), 2u);
    turn(21 * oneSecond, false);  // two buffer lengths: trimmed
    EXPECT_EQ(buffered(), 1u);
    EXPECT_EQ(save.nextBufferCheck, 31 * oneSecond);
    turn(45 * oneSecond, false);
    turn(52 * oneSecond, false);  // within two lengths of the last trim
    EXPECT_EQ(buffered(), 2u);
    EXPECT_EQ(log.records(), (std::vector<std::string>{absentWarning}));

    buffer.clientFetched();  // the next fetch re-arms the warning
    turn(63 * oneSecond, false);
    turn(84 * oneSecond, false);
    EXPECT_EQ(log.records(), (std::vector<std::string>{absentWarning, absentWarning}));
}

TEST_F(SessionBufferTest, StreamingHandsEachBufferOverWithAContinuationRecord) {
    save.fileFormat = 1;
    save.csvDelimiter = ";";
    turn(1 * oneSecond, true);
    ASSERT_EQ(buffer.pendingTransitions().size(), 1u);
    EXPECT_EQ(buffer.pendingTransitions()[0].timeStamp, 1'000'000u);
    EXPECT_TRUE(buffer.pendingTransitions()[0].start);
    EXPECT_EQ(buffer.pendingTransitions()[0].csvDelimiter, ";");
    buffer.clientFetched();
    turn(11 * oneSecond, true);  // hands over the switch-on record
    buffer.clientFetched();
    turn(22 * oneSecond, true);  // no switch in this period: a continuation record
    ASSERT_EQ(saveStep.handOvers.size(), 2u);
    EXPECT_FALSE(saveStep.handOvers[0][0].continuation);
    ASSERT_EQ(saveStep.handOvers[1].size(), 1u);
    EXPECT_TRUE(saveStep.handOvers[1][0].start);
    EXPECT_TRUE(saveStep.handOvers[1][0].continuation);
    EXPECT_EQ(saveStep.handOvers[1][0].fileFormat, 1);
    EXPECT_EQ(saveStep.queued, (std::vector<uint64_t>{3, 3}));
    EXPECT_TRUE(buffer.pendingTransitions().empty());
    // The chunk storage came back through the recycler.
    EXPECT_EQ(buffer.polled().firstChunkCount(), 1u);
    EXPECT_EQ(buffered(), 1u);
}

TEST_F(SessionBufferTest, RecordingGoesOnWhileTheTabIsInTheBackground) {
    test::LogCapture log(logging::warning);
    turn(1 * oneSecond, true);
    turn(5 * oneSecond, true);
    turn(11 * oneSecond, true);  // never fetched, still handed over on time
    turn(16 * oneSecond, true);
    turn(22 * oneSecond, true);
    ASSERT_EQ(saveStep.handOvers.size(), 2u);
    EXPECT_EQ(saveStep.samplesHanded, (std::vector<std::size_t>{2, 2}));
    EXPECT_TRUE(log.records().empty());
}

TEST_F(SessionBufferTest, OnlySwitchesSeenAtTurnsAreRecorded) {
    turn(1 * oneSecond, false);
    // On and off between two turns: nothing was seen.
    turn(2 * oneSecond, false);
    EXPECT_TRUE(buffer.pendingTransitions().empty());
    turn(3 * oneSecond, true);
    turn(4 * oneSecond, false);
    ASSERT_EQ(buffer.pendingTransitions().size(), 2u);
    EXPECT_TRUE(buffer.pendingTransitions()[0].start);
    EXPECT_FALSE(buffer.pendingTransitions()[1].start);
    EXPECT_EQ(buffer.pendingTransitions()[1].timeStamp, 4'000'000u);
    // Switched off with records pending: they are still handed over at the next check.
    buffer.clientFetched();
    turn(11 * oneSecond, false);
    ASSERT_EQ(saveStep.handOvers.size(), 1u);
    EXPECT_EQ(saveStep.handOvers[0].size(), 2u);
}

// A node whose clock went back holds its newest samples in a window of their own: the recording's end
// hands over that window too, not only the oldest.
TEST_F(SessionBufferTest, TheEndOfARecordingHandsOverEveryWindowItHolds) {
    turn(1 * oneSecond, true);
    turn(2 * oneSecond, true);
    turn(3 * oneSecond, true, 500);  // stamped before the samples held
    turn(4 * oneSecond, true, 600);
    ASSERT_EQ(buffer.polled().deepestChunkCount(), 2u);

    EXPECT_TRUE(buffer.finishRecording(700, 5 * oneSecond, saveStep));
    ASSERT_EQ(saveStep.handOvers.size(), 2u);
    EXPECT_EQ(saveStep.samplesHanded, (std::vector<std::size_t>{2, 2}));
    ASSERT_EQ(saveStep.handOvers[0].size(), 1u);
    EXPECT_TRUE(saveStep.handOvers[0][0].start);
    ASSERT_EQ(saveStep.handOvers[1].size(), 1u);
    EXPECT_FALSE(saveStep.handOvers[1][0].start);
    EXPECT_EQ(saveStep.handOvers[1][0].timeStamp, 700u);
}

}  // namespace
}  // namespace kelvor
