#include "plot/PNGCanvas.hpp"
#include "wave/DataProcessorWaveSVGRandom.hpp"
#include "wave/SweeperHistory.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace kelvor {
namespace {

struct HistoryEntry {
    bool active = true;
    uint32_t colour = 0xFF102030;
    uint8_t scan = 0;
};

// One sweep per entry, ids 1, 2, ...; sweep k runs over the grid 1 to 4 at the value k.
struct SweeperResults {
    qoData<CoreSweeperWave> sweeps{1};
    qoData<qoWaveProperty> history{1};

    explicit SweeperResults(const std::vector<HistoryEntry>& entries) {
        uint64_t id = 0;
        for (const HistoryEntry& entry : entries) {
            ++id;
            CoreSweeperWave wave;
            wave.samplecount = 4;
            wave.sweepmode = entry.scan;
            wave.doubleSignals["grid"] = {1, 2, 3, 4};
            wave.doubleSignals["r"] = std::vector<double>(4, static_cast<double>(id));
            sweeps.addChunks(1);
            sweeps.lastDataChunk().data.push_back(wave);
            history.addChunks(1);
            history.lastDataChunk().data.push_back(
                qoWaveProperty{id, "", id, entry.active ? 1U : 0U, 0, entry.colour});
        }
    }
};

class SweeperHistoryTest : public testing::Test {
protected:
    SweeperHistoryTest() : converter(0, nullptr) {
        Limit x;
        x.pMax = x.pEnd = 5.0;
        x.screenSize = 400;
        Limit y;
        y.pMax = y.pEnd = 100.0;
        y.screenSize = 200;
        processor.setLimits(x, y);
        processor.colour = RGBAColor{0.0, 0.0, 1.0, 0.5};
        converter.variable = "r";
    }

    // The stroke colour of every drawn line, in drawing order.
    std::vector<std::string> render(const SweeperResults& results, const NewestSweepHandler& newest = {}) {
        std::ostringstream out;
        extents = renderSweeperHistory(SweeperDrawing{processor, converter, reference}, results.sweeps,
                                       results.history, out, nullptr, newest);
        text = out.str();
        std::vector<std::string> strokes;
        const std::regex stroke("stroke: (#[0-9a-f]{6})");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), stroke); it != std::sregex_iterator();
             ++it) {
            strokes.push_back((*it)[1]);
        }
        return strokes;
    }

    DataProcessorWaveSVGSequential processor;
    ConverterToWaveSVG converter;
    CoreSweeperWave reference;
    WaveExtents extents;
    std::string text;
};

TEST_F(SweeperHistoryTest, AShortHistoryIsDrawnWholeTheNewestInTheWavesColour) {
    SweeperResults results({{}, {}, {true, 0}});
    int newestCalls = 0;
    EXPECT_EQ(render(results, [&newestCalls](DataProcessorStatsBase&) { ++newestCalls; }),
              (std::vector<std::string>{"#102030", "#102030", "#0000ff"}));
    EXPECT_EQ(newestCalls, 1);
    EXPECT_EQ(extents.y.min, 1.0);
    EXPECT_EQ(extents.y.max, 3.0);
    EXPECT_EQ(extents.x.max, 4.0);
    EXPECT_TRUE(extents.pixels.valid);
}

TEST_F(SweeperHistoryTest, ALongHistoryDrawsTheTenOldestAndTheTenNewest) {
    std::vector<HistoryEntry> entries(25);
    for (std::size_t k = 0; k < entries.size(); ++k) {
        entries[k].colour = 0xFF000000U + static_cast<uint32_t>(k + 1);
    }
    SweeperResults results(entries);
    std::vector<std::string> expected;
    for (uint32_t k : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25}) {
        char colour[8];
        std::snprintf(colour, sizeof colour, "#%06x", k);
        expected.emplace_back(colour);
    }
    EXPECT_EQ(render(results), expected);

    // Inactive entries count neither as drawn nor towards the newest ten.
    entries[20].active = entries[3].active = false;
    SweeperResults gaps(entries);
    const std::vector<std::string> drawn = render(gaps);
    ASSERT_EQ(drawn.size(), 20u);
    EXPECT_EQ(drawn[3], "#000005");
    EXPECT_EQ(drawn[10], "#00000f") << "the eleventh oldest active is the tenth newest";
}

TEST_F(SweeperHistoryTest, AnInactiveNewestEntryIsNotDrawnAndHasNoMath) {
    processor.settings.waveStatisticsEnabled = true;
    SweeperResults results({{}, {false}});
    int newestCalls = 0;
    EXPECT_EQ(render(results, [&newestCalls](DataProcessorStatsBase&) { ++newestCalls; }).size(), 1u);
    EXPECT_EQ(newestCalls, 0);
}

TEST_F(SweeperHistoryTest, ScansOutOfGridOrderUseThePointList) {
    processor.settings.waveStatisticsEnabled = true;
    for (uint8_t scan : {0, 1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << "scan mode " << int{scan});
        SweeperResults results({{true, 0, scan}});
        bool random = false;
        double mean = 0.0;
        render(results, [&](DataProcessorStatsBase& newest) {
            random = dynamic_cast<DataProcessorWaveSVGRandom*>(&newest) != nullptr;
            mean = newest.areaStatistics.getParameter("avg");
        });
        EXPECT_EQ(random, scan >= 2);
        EXPECT_DOUBLE_EQ(mean, 1.0);
    }
}

TEST_F(SweeperHistoryTest, TheNewestSweepDrawsTheHistogramIntoTheWavesLayer) {
    processor.settings.histogramEnabled = true;
    SweeperResults results({{}, {}});
    Limit axis;
    PNGCanvas canvas(axis, axis);
    const SweeperHistogramLayer layer{canvas, "w7", true};
    std::ostringstream out;
    renderSweeperHistory(SweeperDrawing{processor, converter, reference}, results.sweeps, results.history,
                         out, &layer, {});
    EXPECT_TRUE(canvas.isShown(PNGCanvas::kHistogramImage));
    EXPECT_EQ(canvas.image(PNGCanvas::kHistogramImage).currentLayerName(), "w7");
    EXPECT_EQ(canvas.image(PNGCanvas::kHistogramImage).width(), 100) << "a quarter of the plot";
}

TEST_F(SweeperHistoryTest, AReferenceComesFromTheEntryWithItsId) {
    SweeperResults results({{}, {}, {}});
    EXPECT_EQ(selectSweeperReference(results.sweeps, results.history, 2).getSignal("r")[0], 2.0);
    for (uint64_t id : {0, 9}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(selectSweeperReference(results.sweeps, results.history, id).samplecount, 0u);
    }

    // Drawn against the reference "SUB": every sweep minus sweep 2.
    reference = selectSweeperReference(results.sweeps, results.history, 2);
    converter.sweeperReferenceType = 4;
    render(results);
    EXPECT_EQ(extents.y.min, -1.0);
    EXPECT_EQ(extents.y.max, 1.0);
}

TEST(SweeperModulePathTest, ThePathBelowTheSweepModule) {
    EXPECT_EQ(sweeperModuleNodePath("/module/t0/sweep/dev8/demods/0/sample"), "/dev8/demods/0/sample");
    EXPECT_EQ(sweeperModuleNodePath("/sweep/a/sweep/b"), "/a/sweep/b");
    EXPECT_EQ(sweeperModuleNodePath("/dev8/demods/0/sample"), "/dev8/demods/0/sample");
}

}  // namespace
}  // namespace kelvor
