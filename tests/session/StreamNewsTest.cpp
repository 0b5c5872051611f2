#include "session/StreamNews.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

namespace kelvor {
namespace {

constexpr std::int64_t kFrame = 100;

// One story of a page, step by step: what each turn tells the waiting poll, and when held data is due.
TEST(StreamNews, DataAfterAnEmptyAnswerWaitsForTheFrameAndNothingElseWaits) {
    StreamNews news;
    struct Step {
        const char* name;
        std::function<void()> event;
        bool data;
        std::int64_t at;
        bool told;
        std::int64_t heldUntil;
    };
    const auto answered = [&](bool empty, std::int64_t at) { return [&news, empty, at] { news.answered(empty, at, kFrame); }; };
    const auto nothing = [] {};
    const Step steps[] = {
        {"before any answer data is news at once", nothing, true, 0, true, StreamNews::kNone},
        {"a turn without data tells nothing", nothing, false, 5, false, StreamNews::kNone},
        {"after an answer that showed something, too", answered(false, 10), true, 12, true, StreamNews::kNone},
        {"after the empty answer data is held for its frame", answered(true, 20), true, 30, false, 120},
        {"more data within the frame stays held", nothing, true, 119, false, 120},
        {"the frame's end tells what was held", nothing, false, 120, true, StreamNews::kNone},
        {"then data is news at once", nothing, true, 121, true, StreamNews::kNone},
        {"an answer takes what was held", answered(true, 130), true, 140, false, 230},
        {"the page's next empty answer took it", answered(true, 150), false, 160, false, StreamNews::kNone},
        {"a new quiet frame from that answer", nothing, true, 240, false, 250},
        {"an answer that showed something ends the quiet",
         answered(false, 245), true, 246, true, StreamNews::kNone},
        {"a write's echo is news within a frame",
         [&news] {
             news.wrote(300, kFrame);
             news.answered(true, 300, kFrame);
         },
         true, 310, true, StreamNews::kNone},
        {"an empty answer within that frame starts no quiet", answered(true, 390), true, 395, true,
         StreamNews::kNone},
        {"after it the quiet comes back", answered(true, 400), true, 405, false, 500},
        {"an empty answer after data goes on with it", answered(true, 410), false, 420, false, StreamNews::kNone},
        // Between the blocks of a stream that the page shows: the next block is news.
        {"an empty answer without data since the one before ends it", answered(true, 430), true, 435, true,
         StreamNews::kNone},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.event();
        EXPECT_EQ(news.turn(step.data, step.at), step.told);
        EXPECT_EQ(news.heldUntil(), step.heldUntil);
    }
}

// The session wakes its update thread, which takes data less often while quiet, when an answer ends a quiet.
TEST(StreamNews, AnAnswerSaysWhenItEndedAQuiet) {
    StreamNews news;
    const struct {
        bool dataBefore;
        bool showedNothing;
        std::int64_t at;
        bool ended;
    } answers[] = {
        {true, true, 0, false},    // the first quiet begins
        {true, true, 50, false},   // and goes on
        {true, false, 60, true},   // the page shows something
        {true, false, 70, false},  // nothing was quiet
        {true, true, 80, false},
        {true, true, 200, false},  // the quiet had ended at 180 on its own
        {false, true, 250, true},  // no data came since the answer before
    };
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer.at);
        if (answer.dataBefore) {
            news.turn(true, answer.at);
        }
        EXPECT_EQ(news.answered(answer.showedNothing, answer.at, kFrame), answer.ended);
    }
}

}  // namespace
}  // namespace kelvor
