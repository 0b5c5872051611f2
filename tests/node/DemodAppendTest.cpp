// Demodulator samples: spacing, gap filling with placeholders, loss flags and the sample-loss error.
#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "NodeTestSupport.hpp"
#include "node/NodeErrors.hpp"

namespace kelvor {
namespace {

using test::demod;
using test::EventBuilder;

// Each test starts with one chunk that has gap filling on, because appending needs a chunk to
// write to.
class DemodAppend : public ::testing::Test {
protected:
    DemodAppend() : node(boost::make_shared<qoData<qoDemodSample>>(1)) {
        node->addChunks(1);
        node->setFillGapsOfAllChunks(true);
    }

    // Packs the given times into a single event, so two calls make two events. The value passed
    // along equals the time, which lets a test tell real samples from placeholders.
    void append(std::initializer_list<uint64_t> times) {
        EventBuilder event(QO_VALUE_TYPE_DEMOD_SAMPLE);
        for (uint64_t t : times) {
            event.add(demod(t, static_cast<double>(t)));
        }
        node->appendData(*event);
    }

    qoDataChunk<qoDemodSample>& chunk() { return node->lastDataChunk(); }
    std::vector<uint64_t> times() { return test::timesOf(chunk()); }
    // Finds placeholders by their NaN in x and checks on the way that the remaining measured
    // fields are NaN and the bits and trigger are zero.
    std::vector<uint64_t> placeholders() {
        std::vector<uint64_t> found;
        for (const auto& s : chunk().data) {
            if (std::isnan(s.x)) {
                EXPECT_TRUE(std::isnan(s.y) && std::isnan(s.frequency) && std::isnan(s.phase) &&
                            std::isnan(s.auxin0) && std::isnan(s.auxin1));
                EXPECT_EQ(s.bits, 0u);
                EXPECT_EQ(s.trigger, 0u);
                found.push_back(s.timestamp);
            }
        }
        return found;
    }

    boost::shared_ptr<qoData<qoDemodSample>> node;
};

TEST_F(DemodAppend, AGapBeforeAnEventIsFilledWithPlaceholders) {
    append({100, 110, 120, 130});
    EXPECT_EQ(chunk().timestampDelta, 10u);
    EXPECT_FALSE(chunk().dataloss);

    // The chunk ended at 130 with a spacing of 10, so 140, 150 and 160 are missing. The gap lies
    // before the event's first sample, hence blockloss as well as dataloss.
    append({170, 180});
    EXPECT_EQ(times(), (std::vector<uint64_t>{100, 110, 120, 130, 140, 150, 160, 170, 180}));
    EXPECT_EQ(placeholders(), (std::vector<uint64_t>{140, 150, 160}));
    EXPECT_TRUE(chunk().dataloss);
    EXPECT_TRUE(chunk().blockloss);
    EXPECT_FALSE(chunk().invalidtimestamp);
    EXPECT_EQ(chunk().timestamp, 180u);
    EXPECT_EQ(node->getLastValue().timestamp, 180u);
    EXPECT_EQ(node->getLastValue().x, 180.0);
}

TEST_F(DemodAppend, PlaceholdersBeforeAnEventCountTheRemainderOfAThousandSpacings) {
    struct Case {
        uint64_t spacings;
        std::size_t placeholders;
    };
    // The count is the spacings modulo 1000, less one, and not below zero: 1002 leaves 2 and gives
    // 1, while 1000 leaves 0 and gives none. The loss flags are set even when nothing is inserted.
    for (const Case& c : {Case{2, 1}, Case{999, 998}, Case{1000, 0}, Case{1001, 0}, Case{1002, 1}}) {
        SCOPED_TRACE(c.spacings);
        // A fresh node per case keeps earlier placeholders and flags out of the count.
        node = boost::make_shared<qoData<qoDemodSample>>(1);
        node->addChunks(1);
        node->setFillGapsOfAllChunks(true);
        append({0, 10});
        append({10 + 10 * c.spacings});
        EXPECT_EQ(placeholders().size(), c.placeholders);
        EXPECT_TRUE(chunk().dataloss);
        EXPECT_TRUE(chunk().blockloss);
        EXPECT_EQ(chunk().timestamp, 10 + 10 * c.spacings);
    }
}

TEST_F(DemodAppend, AGapBetweenChunksIsSeenThroughTheCopiedHeader) {
    append({100, 110});
    node->addChunks(1);
    EXPECT_TRUE(chunk().data.empty());
    // The new chunk holds no samples, but its header carries over 110 and the spacing of 10, so
    // 120 and 130 are filled in here.
    append({140, 150});
    EXPECT_EQ(times(), (std::vector<uint64_t>{120, 130, 140, 150}));
    EXPECT_TRUE(chunk().blockloss);
}

TEST_F(DemodAppend, GapsInsideAnEventAreFilledAndFlaggedAsDataLossOnly) {
    append({100, 110});
    // 120 follows 110 directly, so no block is lost; the hole is between 130 and 160.
    append({120, 130, 160, 170});
    EXPECT_EQ(times(), (std::vector<uint64_t>{100, 110, 120, 130, 140, 150, 160, 170}));
    EXPECT_EQ(placeholders(), (std::vector<uint64_t>{140, 150}));
    EXPECT_TRUE(chunk().dataloss);
    EXPECT_FALSE(chunk().blockloss);
}

TEST_F(DemodAppend, ASpacingThatIsNotAMultipleMarksInvalidTimestamps) {
    append({100, 110});
    // 135 is 25 after 110, which is two whole spacings and a half. One placeholder goes in at 120
    // and the odd rest raises the flag.
    append({135, 145});
    EXPECT_TRUE(chunk().invalidtimestamp);
    EXPECT_EQ(placeholders(), (std::vector<uint64_t>{120}));
}

TEST_F(DemodAppend, WithoutGapFillingSamplesAreAppendedAsTheyCome) {
    node->setFillGapsOfAllChunks(false);
    append({100, 110});
    // The jumps to 200 and 400 are neither filled nor flagged, yet the header still follows the
    // last sample.
    append({200, 210, 400});
    EXPECT_EQ(times(), (std::vector<uint64_t>{100, 110, 200, 210, 400}));
    EXPECT_FALSE(chunk().dataloss);
    EXPECT_EQ(chunk().timestamp, 400u);
}

TEST_F(DemodAppend, ASingleSampleLearnsTheSpacingFromTheChunk) {
    // One sample has no neighbour to measure against, so the spacing stays 0 until 104 arrives and
    // gives 4.
    append({100});
    EXPECT_EQ(chunk().timestampDelta, 0u);
    append({104});
    EXPECT_EQ(chunk().timestampDelta, 4u);
    append({112});
    EXPECT_EQ(placeholders(), (std::vector<uint64_t>{108}));
}

TEST_F(DemodAppend, SampleLossRaisesOnEveryLaterCallOfTheChunk) {
    node->setThrowOnSampleLossOfAllChunks(true);
    append({100, 110});
    try {
        append({140});
        FAIL() << "no sample loss raised";
    } catch (const QOAPISampleLoss& loss) {
        EXPECT_STREQ(loss.what(), "Sample loss in '/dev1/demods/0/sample' detected.");
    }
    // The error comes after the data is stored: 120 and 130 were filled in and 140 was kept,
    // making five samples.
    EXPECT_EQ(chunk().timestamp, 140u);
    EXPECT_EQ(chunk().data.size(), 5u);
    // 150 follows 140 without a gap, but the loss recorded in the chunk raises again, even for an
    // empty event.
    EXPECT_THROW(append({150}), QOAPISampleLoss);
    EXPECT_THROW(append({}), QOAPIException);
}

TEST_F(DemodAppend, AnEmptyEventChangesNothing) {
    append({100, 110});
    append({});
    EXPECT_EQ(times(), (std::vector<uint64_t>{100, 110}));
    EXPECT_EQ(chunk().timestamp, 110u);
}

}  // namespace
}  // namespace kelvor
