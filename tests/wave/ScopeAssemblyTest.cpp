/*
 * Checks how the blocks of a scope record are joined into one shot of a single channel. Blocks
 * arrive one at a time, or through a node that passes on its new ones; they must follow each other
 * by block number, and the marked last block completes the shot. A finished shot sets shotReady
 * and leaves its samples, offset and trigger time in job, and the consumer resets both after
 * taking it. A block that breaks a rule leaves no shot ready.
 */
#include "wave/ScopeShotAssembly.hpp"

#include "base/LogCapture.hpp"
#include "node/Data.hpp"
#include "wave/ScopeLimits.hpp"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <numeric>
#include <string>
#include <vector>

namespace kelvor {
namespace {

// A 16-bit block of channel 0 alone: samples start, start + 1, ...
qoScopeWave block16(uint32_t number, uint64_t count, uint64_t total, bool last, int16_t start = 0) {
    qoScopeWave block;
    // The time stamp rises with the block number because a node passes on only blocks newer than
    // those already taken.
    block.timestamp = 1000 + number;
    block.firstSampleTimestamp = 500;
    block.triggertimestamp = 600;
    block.dt = 1e-8;
    block.channelCount = 1;
    block.channelenable = {1, 0, 0, 0};
    block.channelscaling = {0.5F, 1.0F, 1.0F, 1.0F};
    block.channeloffset = {0.25, 0.0, 0.0, 0.0};
    block.blocknumber = number;
    // The total belongs to the whole shot, across its blocks, while count is the size of this
    // block alone.
    block.totalsamples = total;
    block.blockmarker = last ? 1 : 0;
    block.sampleFormat = 0;
    block.sampleCount = count;
    block.data16.resize(count);
    std::iota(block.data16.begin(), block.data16.end(), start);
    return block;
}

bool containsText(const std::vector<std::string>& records, const std::string& text) {
    for (const auto& record : records) {
        // Looks for part of a record, so a log line may carry more than the message itself.
        if (record.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(ScopeShotAssemblyTest, BlocksInOrderMakeOneShotOthersAreDropped) {
    struct Case {
        const char* name;
        std::vector<uint32_t> numbers;
        bool hold;
        uint8_t flagsOfSecond;
        float scaling;
        double dt;
        bool ready;
    };
    // flagsOfSecond goes to the second block handed over, whatever its number. With block 1
    // missing, block 2 follows block 0 directly and carries the end marker, yet the gap keeps the
    // shot from completing.
    const std::vector<Case> cases = {
        {"0, 1, 2 marked on 2", {0, 1, 2}, false, 0, 0.5F, 1e-8, true},
        {"block 1 missing", {0, 2}, false, 0, 0.5F, 1e-8, false},
        {"the plot holds", {0, 1, 2}, true, 0, 0.5F, 1e-8, false},
        {"a block flags a fault", {0, 1, 2}, false, 1, 0.5F, 1e-8, false},
        {"scaling exactly 0", {0, 1, 2}, false, 0, 0.0F, 1e-8, false},
        {"NaN scaling is the full scale", {0, 1, 2}, false, 0, NAN, 1e-8, true},
        // A shot without a positive, finite sample interval has no time axis (qoScopeWave's dt starts NaN).
        {"dt NaN", {0, 1, 2}, false, 0, 0.5F, NAN, false},
        {"dt 0", {0, 1, 2}, false, 0, 0.5F, 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopeShotAssembly assembly;
        for (std::size_t i = 0; i < c.numbers.size(); ++i) {
            // Each block starts at 100 times its number, so three blocks joined in order count
            // from 0 to 299. The checks on the size and on the first and last sample rely on this.
            qoScopeWave block = block16(c.numbers[i], 100, 300, i + 1 == c.numbers.size(),
                                        static_cast<int16_t>(100 * c.numbers[i]));
            block.channelscaling[0] = c.scaling;
            block.dt = c.dt;
            block.flags = i == 1 ? c.flagsOfSecond : 0;
            assembly.addScopeBlock(block, 0, c.hold);
        }
        EXPECT_EQ(assembly.shotReady, c.ready);
        if (c.ready) {
            ASSERT_EQ(assembly.job.samples16.size(), 300u);
            EXPECT_EQ(assembly.job.samples16[0], 0);
            EXPECT_EQ(assembly.job.samples16[299], 299);
            EXPECT_TRUE(assembly.job.samples32.empty());
            EXPECT_EQ(assembly.job.triggerTimestamp, 600u);
            EXPECT_EQ(assembly.job.offset, 0.25);
        } else {
            // A refused shot must not leave the samples of its earlier blocks behind in the job.
            EXPECT_TRUE(assembly.job.empty());
        }
    }
}

// The client's three ways of handing on a shot: a shot of one frame (mode 3), one of several frames in one
// block (mode 0), and one in several blocks (mode 1, each block carrying it).
TEST(ScopeShotAssemblyTest, ShotsOfEveryTransferModeAreAssembled) {
    struct Case {
        uint8_t mode;
        std::vector<uint64_t> blockSizes;
    };
    const std::vector<Case> cases = {{3, {4}}, {0, {4}}, {1, {2, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        ScopeShotAssembly assembly;
        int16_t start = 10;
        // Each block continues where the one before stopped: sizes 2 and 2 start at 10 and 12. The
        // three modes therefore have to give the same samples, 10 to 13.
        for (std::size_t i = 0; i < c.blockSizes.size(); ++i) {
            qoScopeWave block = block16(static_cast<uint32_t>(i), c.blockSizes[i], 4, i + 1 == c.blockSizes.size(), start);
            block.datatransfermode = c.mode;
            assembly.addScopeBlock(block, 0, false);
            start = static_cast<int16_t>(start + c.blockSizes[i]);
        }
        ASSERT_TRUE(assembly.shotReady);
        EXPECT_EQ(assembly.job.samples16, (std::vector<int16_t>{10, 11, 12, 13}));
    }
}

TEST(ScopeShotAssemblyTest, AHeldShotIsDroppedAndTheNextIsAssembledFromItsOwnStart) {
    ScopeShotAssembly assembly;
    assembly.addScopeBlock(block16(0, 2, 4, false), 0, false);
    // The hold comes with the last block, after the first was already taken, and still costs the
    // whole shot.
    assembly.addScopeBlock(block16(1, 2, 4, true), 0, true);
    EXPECT_FALSE(assembly.shotReady);
    // Block number 0 begins a new shot. Its values start at 40, so a sample left over from the
    // dropped shot, whose values were 0 and 1, would show in the result.
    assembly.addScopeBlock(block16(0, 2, 4, false, 40), 0, false);
    assembly.addScopeBlock(block16(1, 2, 4, true, 42), 0, false);
    ASSERT_TRUE(assembly.shotReady);
    EXPECT_EQ(assembly.job.samples16, (std::vector<int16_t>{40, 41, 42, 43}));
}

TEST(ScopeShotAssemblyTest, ChannelsAreReadFromTheirPlaceInTheBlock) {
    // Channels 0 and 2 enabled, the wave on channel 2.
    qoScopeWave interleaved = block16(0, 3, 3, true);
    interleaved.channelenable = {1, 0, 1, 0};
    interleaved.channelCount = 2;
    interleaved.channelscaling = {1.0F, 1.0F, 1.0F, 1.0F};
    interleaved.sampleFormat = 4;
    // Channel 2 is the second enabled channel, so its place in a frame is 1, not 2. Sample i then
    // sits at 2 x i + 1, that is at entries 1, 3 and 5.
    interleaved.data16 = {0, 10, 1, 11, 2, 12};
    qoScopeWave sequential = interleaved;
    sequential.sampleFormat = 0;
    // Here each channel has its own run of 3 samples, so channel 2 begins at entry 1 x 3 = 3.
    sequential.data16 = {0, 1, 2, 10, 11, 12};
    qoScopeWave wide = sequential;
    wide.sampleFormat = 1;
    wide.data16.clear();
    // The values for channel 2 do not fit into 16 bits, so they have to arrive in samples32 while
    // samples16 stays empty.
    wide.data32 = {0, 1, 2, 100000, 110000, 120000};
    for (const auto& [name, block] : {std::pair{"format 4", interleaved}, {"format 0", sequential}}) {
        SCOPED_TRACE(name);
        ScopeShotAssembly assembly;
        assembly.addScopeBlock(block, 2, false);
        ASSERT_TRUE(assembly.shotReady);
        EXPECT_EQ(assembly.job.samples16, (std::vector<int16_t>{10, 11, 12}));
    }
    ScopeShotAssembly assembly;
    assembly.addScopeBlock(wide, 2, false);
    EXPECT_EQ(assembly.job.samples32, (std::vector<int32_t>{100000, 110000, 120000}));
    EXPECT_TRUE(assembly.job.samples16.empty());

    ScopeShotAssembly disabled;
    // Channel 1 has a valid index but is not enabled, so the block holds no samples for it.
    disabled.addScopeBlock(sequential, 1, false);
    EXPECT_FALSE(disabled.shotReady);
    // Four entries per block: a fifth channel names none of them.
    ScopeShotAssembly beyond;
    beyond.addScopeBlock(sequential, 4, false);
    EXPECT_FALSE(beyond.shotReady);
}

TEST(ScopeShotAssemblyTest, SizesFromTheDataServerAreChecked) {
    struct Case {
        const char* name;
        qoScopeWave block;
        const char* message;
    };
    qoScopeWave tooMany = block16(0, 5, 4, true);
    qoScopeWave hollow = block16(0, 4, 4, true);
    // sampleCount still announces 4 samples while 2 are held. A copy that trusted the announced
    // count would read past the end of the data.
    hollow.data16.resize(2);
    qoScopeWave hollowInterleaved = hollow;
    hollowInterleaved.sampleFormat = 4;
    // The block holds the 4 samples it announces; its total, one above the cap, is enough to
    // refuse the shot.
    qoScopeWave huge = block16(0, 4, kMaxScopeShotSamples + 1, true);
    const std::vector<Case> cases = {
        {"more samples than totalsamples", tooMany,
         "Actual number of samples in scope blocks exceeds 'totalSamples'. Invalidating scope shot."},
        {"a block holding fewer samples than it announces", hollow, "fewer samples than it announces"},
        {"the same interleaved", hollowInterleaved, "fewer samples than it announces"},
        {"a shot beyond the cap", huge, "exceeds the limit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The capture must exist before the block is added, because the message is logged during
        // that call.
        test::LogCapture log(logging::error);
        ScopeShotAssembly assembly;
        assembly.addScopeBlock(c.block, 0, false);
        EXPECT_FALSE(assembly.shotReady);
        EXPECT_TRUE(containsText(log.records(), c.message));
    }
}

TEST(ScopeShotAssemblyTest, ANodeGivesEachNewBlockOnceAndSkipsBlocksWithoutSamples) {
    qoData<qoScopeWave> node(1);
    node.clockBase = 1e-9;
    auto chunk = boost::make_shared<qoDataChunk<qoScopeWave>>();
    chunk->data = {block16(0, 2, 4, false), block16(1, 2, 4, true)};
    // The node shares this chunk, so blocks appended to it further down reach the node without
    // another push.
    node.chunks.push_back(chunk);
    ScopeShotAssembly assembly;
    assembly.addScopeNode(node, 0, false);
    ASSERT_TRUE(assembly.shotReady);
    EXPECT_EQ(assembly.clockPeriod, 1e-9);
    // Does what a consumer does after taking a shot. Without it the next check would still see the
    // flag of the first shot.
    assembly.shotReady = false;
    assembly.job.clear();
    assembly.addScopeNode(node, 0, false);
    EXPECT_FALSE(assembly.shotReady) << "blocks already taken are not taken again";

    qoScopeWave empty = block16(0, 2, 2, true);
    // The empty block and the one after it share time stamp 2000. If the empty one moved the
    // newest stamp on to 2000, the second would look already taken and its samples 7 and 8 would
    // be lost.
    empty.timestamp = 2000;
    empty.data16.clear();
    chunk->data.push_back(empty);
    qoScopeWave next = block16(0, 2, 2, true, 7);
    next.timestamp = 2000;
    chunk->data.push_back(next);
    assembly.addScopeNode(node, 0, false);
    ASSERT_TRUE(assembly.shotReady) << "a block without samples does not advance the newest time stamp";
    EXPECT_EQ(assembly.job.samples16, (std::vector<int16_t>{7, 8}));
}

}  // namespace
}  // namespace kelvor
