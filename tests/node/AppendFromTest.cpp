// Taking windows, new data and resampled grid rows from another node.
#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "NodeTestSupport.hpp"

namespace kelvor {
namespace {

using test::dbl;
using Times = std::vector<uint64_t>;

// Builds a fresh node per call, so no test sees another's changes. In source().get() the node
// lives only until the end of the full expression, so the raw pointer must not be kept.
boost::shared_ptr<qoData<CoreDouble>> source() {
    return test::nodeWithChunks<CoreDouble>({{10, 20, 30}, {40, 50, 60}}, dbl);
}

// Widening never moves a limit off a chunk's first element or its end.
TEST(AppendChunkFrom, TakesTheWindowFromEverySourceChunk) {
    struct Case {
        uint64_t t0;
        uint64_t t1;
        bool widen;
        Times taken;
    };
    // The window includes t0 and excludes t1: 20..50 takes 20, 30 and 40. Widening adds the
    // element before the window and the one at its end. For 25..25 both limits sit at 30 in the
    // first chunk; the lower steps back to 20 and the upper past 30. For 10..10 both limits are on
    // the first element and stay there, so nothing is taken.
    for (const Case& c : {Case{20, 50, false, {20, 30, 40}}, Case{20, 50, true, {10, 20, 30, 40, 50}},
                          Case{25, 25, false, {}}, Case{25, 25, true, {20, 30}}, Case{10, 10, true, {}},
                          Case{70, 80, true, {}}}) {
        SCOPED_TRACE(testing::Message() << c.t0 << ".." << c.t1 << " widen " << c.widen);
        auto node = boost::make_shared<qoData<CoreDouble>>(1);
        // A chunk is added and true returned even when the window holds nothing.
        EXPECT_TRUE(node->appendChunkFrom(source().get(), c.t0, c.t1, 99, c.widen));
        ASSERT_EQ(node->chunkCount(), 1u);
        EXPECT_EQ(test::timesOf(node->lastDataChunk()), c.taken);
        EXPECT_EQ(node->lastDataChunk().trigger, 99u);
        // What was taken from both source chunks lands in one chunk, which gets the trigger from
        // the call while its own timestamp stays 0.
        EXPECT_EQ(node->lastDataChunk().timestamp, 0u);
    }
}

TEST(AppendNewDataFrom, ContinuesWithOnlyTheNewerSamples) {
    auto node = boost::make_shared<qoData<CoreDouble>>(1);
    EXPECT_TRUE(node->appendNewDataFrom(source().get(), 10, 35, 1, false));
    EXPECT_EQ(test::timesOf(node->lastDataChunk()), (Times{10, 20, 30}));

    // The newest element, 30, is not older than the window start of 20, so the chunk continues: 20
    // and 30 are not repeated, 40 and 50 follow. The chunk keeps trigger 1, and the 2 of this call
    // is not used.
    EXPECT_FALSE(node->appendNewDataFrom(source().get(), 20, 55, 2, false));
    EXPECT_EQ(node->chunkCount(), 1u);
    EXPECT_EQ(test::timesOf(node->lastDataChunk()), (Times{10, 20, 30, 40, 50}));
    EXPECT_EQ(node->lastDataChunk().trigger, 1u);

    // Widening reaches past 55 to take 60 at the end; at the front, nothing already held comes in
    // again.
    EXPECT_FALSE(node->appendNewDataFrom(source().get(), 20, 55, 2, true));
    EXPECT_EQ(test::timesOf(node->lastDataChunk()), (Times{10, 20, 30, 40, 50, 60}));

    // Newest element older than the window start: a new chunk.
    EXPECT_TRUE(node->appendNewDataFrom(source().get(), 61, 70, 3, false));
    EXPECT_EQ(node->chunkCount(), 2u);
    EXPECT_EQ(node->lastDataChunk().trigger, 3u);
}

TEST(AppendFrom, StringAndWavePropertyNodesTakeNothing) {
    auto strings = boost::make_shared<qoData<std::string>>(0);
    EXPECT_FALSE(strings->appendChunkFrom(strings.get(), 0, 1, 0, false));
    EXPECT_FALSE(strings->appendNewDataFrom(strings.get(), 0, 1, 0, false));
    GridCounts counts;
    EXPECT_FALSE(
        strings->appendWindowFrom(strings.get(), counts, {.step = 1, .columns = 1, .newChunk = true}));
    EXPECT_TRUE(strings->empty());
}

TEST(AppendFrom, ASourceOfAnotherTypeIsRefused) {
    auto node = boost::make_shared<qoData<CoreInteger>>(1);
    EXPECT_THROW(node->appendChunkFrom(source().get(), 0, 100, 0, false), QOAPIException);
    // The refused source must leave no trace in the target.
    EXPECT_TRUE(node->empty());
}

constexpr auto kNext = GridInterpolation::next;
constexpr auto kLinear = GridInterpolation::linear;

// The grid node and the counts outlive each fill(), so repeated calls act as passes over one grid;
// the source node is made anew each time.
class WindowGrid : public ::testing::Test {
protected:
    // Row `row` of a rows x columns grid from samples at 10, 20, ... with values given.
    bool fill(const std::vector<std::pair<uint64_t, double>>& samples, uint64_t start, uint64_t step,
              uint64_t columns, GridInterpolation interpolation, bool average, bool newChunk, uint64_t row,
              uint64_t rows, GridDirection direction) {
        auto from = boost::make_shared<qoData<CoreDouble>>(1);
        from->addChunks(1);
        for (const auto& [t, v] : samples) {
            from->lastDataChunk().data.push_back(CoreDouble{t, v});
        }
        return grid->appendWindowFrom(
            from.get(), counts,
            {start, step, columns, row, rows, 5, interpolation, direction, average, newChunk});
    }
    std::vector<double> values() const {
        std::vector<double> v;
        for (const auto& cell : grid->lastDataChunk().data) {
            v.push_back(cell.value);
        }
        return v;
    }

    boost::shared_ptr<qoData<CoreDouble>> grid = boost::make_shared<qoData<CoreDouble>>(1);
    GridCounts counts;
};

// NaN marks a cell that was not written. It is unequal to itself, so it is matched with isnan, and
// other values within 1e-6.
MATCHER_P(CellsAre, expected, "") {
    if (arg.size() != expected.size()) {
        return false;
    }
    for (std::size_t i = 0; i < arg.size(); ++i) {
        const bool same =
            std::isnan(expected[i]) ? std::isnan(arg[i]) : std::abs(arg[i] - expected[i]) < 1e-6;
        if (!same) {
            return false;
        }
    }
    return true;
}

using test::NaN;
const std::vector<std::pair<uint64_t, double>> kRamp = {{10, 1}, {20, 2}, {30, 3}, {40, 4}};

TEST_F(WindowGrid, CellsTakeTheNextSampleOrTheInterpolatedValue) {
    // The grid points are 15, 25 and 35. The next mode copies the sample that follows each point,
    // time stamp included; the linear mode computes a value at the point and stamps it with the
    // grid time.
    EXPECT_TRUE(fill(kRamp, 15, 10, 3, kNext, false, true, 0, 1, GridDirection::forward));
    EXPECT_THAT(values(), CellsAre(std::vector<double>{2, 3, 4}));
    EXPECT_EQ(test::timesOf(grid->lastDataChunk()), (Times{20, 30, 40}));
    EXPECT_EQ(grid->lastDataChunk().trigger, 5u);

    EXPECT_TRUE(fill(kRamp, 15, 10, 3, kLinear, false, true, 0, 1, GridDirection::forward));
    EXPECT_THAT(values(), CellsAre(std::vector<double>{1.5, 2.5, 3.5}));
    EXPECT_EQ(test::timesOf(grid->lastDataChunk()), (Times{15, 25, 35}));
    // Two fills have run, but a new chunk restarts the counts, so each cell stands at 1.
    EXPECT_EQ(counts.counts, (std::vector<uint32_t>{1, 1, 1}));
}

TEST_F(WindowGrid, GridPointsWithoutDataOnBothSidesStayUnwritten) {
    fill(kRamp, 5, 10, 5, kLinear, false, true, 0, 1, GridDirection::forward);
    // 5 lies before the first sample, 45 after the last; a point on a sample takes that sample.
    EXPECT_THAT(values(), CellsAre(std::vector<double>{NaN, 1.5, 2.5, 3.5, NaN}));
    EXPECT_EQ(counts.counts, (std::vector<uint32_t>{0, 1, 1, 1, 0}));
    fill(kRamp, 10, 10, 3, kLinear, false, true, 0, 1, GridDirection::forward);
    EXPECT_THAT(values(), CellsAre(std::vector<double>{1, 2, 3}));
    EXPECT_EQ(test::timesOf(grid->lastDataChunk()), (Times{10, 20, 30}));
}

TEST_F(WindowGrid, RowsAreFilledInTheirDirection) {
    struct Case {
        GridDirection direction;
        uint64_t row;
        std::vector<double> cells;
    };
    // A row of 3 columns starts at cell row * 3, so row 1 covers cells 3 to 5. Reverse fills it
    // from the right; alternating goes forward in row 0 and backward in row 1.
    for (const Case& c : {Case{GridDirection::forward, 1, {NaN, NaN, NaN, 2, 3, 4}},
                          Case{GridDirection::reverse, 1, {NaN, NaN, NaN, 4, 3, 2}},
                          Case{GridDirection::alternating, 0, {2, 3, 4, NaN, NaN, NaN}},
                          Case{GridDirection::alternating, 1, {NaN, NaN, NaN, 4, 3, 2}}}) {
        SCOPED_TRACE(testing::Message() << "direction " << static_cast<int>(c.direction) << " row " << c.row);
        fill(kRamp, 15, 10, 3, kNext, false, true, c.row, 2, c.direction);
        EXPECT_THAT(values(), CellsAre(c.cells));
    }
}

TEST_F(WindowGrid, RepeatedPassesAverageIntoTheCells) {
    // For the grid point 20 the next sample is the one at 30. The passes bring 1, 2 and 3, for a
    // mean of 2; the first returns true because it adds a chunk.
    EXPECT_TRUE(fill({{10, 1}, {30, 1}}, 20, 10, 1, kNext, true, true, 0, 1, GridDirection::forward));
    EXPECT_FALSE(fill({{10, 2}, {30, 2}}, 20, 10, 1, kNext, true, false, 0, 1, GridDirection::forward));
    EXPECT_FALSE(fill({{10, 3}, {30, 3}}, 20, 10, 1, kNext, true, false, 0, 1, GridDirection::forward));
    EXPECT_THAT(values(), CellsAre(std::vector<double>{2}));
    EXPECT_EQ(counts.counts, (std::vector<uint32_t>{3}));
    EXPECT_EQ(counts.maxCount, 3u);
    EXPECT_EQ(grid->chunkCount(), 1u);
    // Without averaging a pass overwrites but still counts.
    fill({{10, 7}, {30, 7}}, 20, 10, 1, kNext, false, false, 0, 1, GridDirection::forward);
    EXPECT_THAT(values(), CellsAre(std::vector<double>{7}));
    EXPECT_EQ(counts.maxCount, 4u);
    // A new grid starts over.
    fill({{10, 7}, {30, 7}}, 20, 10, 1, kNext, true, true, 0, 1, GridDirection::forward);
    EXPECT_EQ(grid->chunkCount(), 2u);
    EXPECT_EQ(counts.maxCount, 1u);
}

TEST(WindowGridTypes, IntegersRoundTheInterpolatedStepAndKeepTheirFirstHit) {
    auto from = boost::make_shared<qoData<CoreInteger>>(1);
    from->addChunks(1);
    // Interpolated at 1, 3 and 5, these give 0 + 2.5, where the step becomes 3, then 0 + 7.5,
    // where it becomes 8, and 10 - 5 = 5.
    from->lastDataChunk().data = {CoreInteger{0, 0}, CoreInteger{4, 10}, CoreInteger{8, -10}};
    auto grid = boost::make_shared<qoData<CoreInteger>>(1);
    GridCounts counts;
    grid->appendWindowFrom(
        from.get(), counts,
        {.start = 1, .step = 2, .columns = 3, .interpolation = kLinear, .average = true, .newChunk = true});
    const auto& cells = grid->lastDataChunk().data;
    // 2.5 rounds away from zero; -5 stays -5.
    EXPECT_EQ(cells[0].value, 3);
    EXPECT_EQ(cells[1].value, 8);
    EXPECT_EQ(cells[2].value, 5);
    grid->appendWindowFrom(from.get(), counts, {.start = 1, .step = 2, .columns = 3, .average = true});
    // A second averaging pass leaves an integer cell at its first value, although the next sample
    // after 1 holds 10; the pass is still counted.
    EXPECT_EQ(cells[0].value, 3);
    EXPECT_EQ(counts.maxCount, 2u);
}

TEST(WindowGridTypes, DemodulatorCellsInterpolateTheAnalogFieldsAndKeepBitsFromBefore) {
    auto from = boost::make_shared<qoData<qoDemodSample>>(1);
    from->addChunks(1);
    qoDemodSample e = test::demod(10, 1.0);
    e.bits = 1;
    qoDemodSample s = test::demod(20, 3.0);
    s.bits = 2;
    from->lastDataChunk().data = {e, s};
    auto grid = boost::make_shared<qoData<qoDemodSample>>(1);
    GridCounts counts;
    grid->appendWindowFrom(
        from.get(), counts,
        {.start = 15, .step = 10, .columns = 1, .interpolation = kLinear, .newChunk = true});
    // This is a copy, since the next call adds a chunk and the cell has to be read again from that
    // one.
    qoDemodSample cell = grid->lastDataChunk().data[0];
    EXPECT_EQ(cell.timestamp, 15u);
    // 15 is halfway from 10 to 20, so x is halfway from 1 to 3. Bits are not blended: they come
    // whole from the sample at 10.
    EXPECT_DOUBLE_EQ(cell.x, 2.0);
    EXPECT_DOUBLE_EQ(cell.y, -2.0);
    EXPECT_EQ(cell.bits, 1u);
    grid->appendWindowFrom(from.get(), counts, {.start = 15, .step = 10, .columns = 1, .newChunk = true});
    cell = grid->lastDataChunk().data[0];
    EXPECT_EQ(cell.timestamp, 20u);
    // The next mode takes the whole sample at 20, its bits included.
    EXPECT_EQ(cell.bits, 2u);
    EXPECT_DOUBLE_EQ(cell.x, 3.0);
}

}  // namespace
}  // namespace kelvor
