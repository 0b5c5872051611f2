/*
 * Checks how a history of sweeps is drawn: which entries appear, in what order and colour, and
 * what is computed for the newest one. Sweeps and history entries are built as parallel lists, a
 * fixture renders them to SVG text, and the tests read stroke colours, extents and the
 * newest-sweep callback. Sweep values and colours are chosen so that the output tells which sweep
 * it came from. The fixture's curve store lives across renders within a test, and one test
 * compares such repeated renders with renders that start from an empty store.
 */
#include "plot/PNGCanvas.hpp"
#include "wave/DataProcessorWaveSVGRandom.hpp"
#include "wave/SweeperHistory.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace kelvor {
namespace {

struct HistoryEntry {
    bool active = true;
    // The top byte is alpha and does not show in the stroke: 0xFF102030 is drawn as #102030. A
    // colour of 0 makes the newest sweep take the processor's colour.
    uint32_t colour = 0xFF102030;
    // Goes into the sweep mode. Modes 0 and 1 are expected to use the sequential path, 2 and 3 the
    // random one.
    uint8_t scan = 0;
};

// One sweep per entry, ids 1, 2, ...; sweep k runs over the grid 1 to 4 at the value k.
struct SweeperResults {
    // Both lists grow by one chunk per entry, in step, so that a history entry and its sweep share
    // the same position.
    qoData<CoreSweeperWave> sweeps{1};
    qoData<qoWaveProperty> history{1};

    explicit SweeperResults(const std::vector<HistoryEntry>& entries) {
        uint64_t id = 0;
        for (const HistoryEntry& entry : entries) {
            // Counted up before use, so the first id is 1 and an id of 0 matches no entry.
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
    // The converter starts without a processor; the drawing gets the processor as a separate
    // member of SweeperDrawing.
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
        extents = renderSweeperHistory(SweeperDrawing{processor, converter, reference, curves}, results.sweeps,
                                       results.history, out, nullptr, newest);
        // The text is kept in a member because the regex iterators point into the string, which
        // must outlive the loop below.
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
    // Passed to every call of render(), so a second render in the same test starts with what the
    // first one left here.
    SweeperCurves curves;
    WaveExtents extents;
    std::string text;
};

TEST_F(SweeperHistoryTest, AShortHistoryIsDrawnWholeTheNewestInTheWavesColour) {
    // The third entry has colour 0 and so comes out in the processor's blue, #0000ff. The levels
    // 1, 2 and 3 give the y extents 1 to 3.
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
        // The colour holds the sweep's id, so a stroke such as #000010 names sweep 16.
        entries[k].colour = 0xFF000000U + static_cast<uint32_t>(k + 1);
    }
    SweeperResults results(entries);
    std::vector<std::string> expected;
    // Of 25 active sweeps, 11 to 15 are left out: ten from the start, ten from the end, still in
    // history order.
    for (uint32_t k : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25}) {
        // Room for the hash sign, six digits and the terminating zero.
        char colour[8];
        std::snprintf(colour, sizeof colour, "#%06x", k);
        expected.emplace_back(colour);
    }
    EXPECT_EQ(render(results), expected);

    // Inactive entries count neither as drawn nor towards the newest ten.
    entries[20].active = entries[3].active = false;
    // Index 20 is id 21 and index 3 is id 4. The ten oldest active sweeps are then 1 to 3 and 5 to
    // 11, the ten newest 15 to 20 and 22 to 25. So drawn[3] is sweep 5 and drawn[10] is sweep 15,
    // 0x0f.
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
    // Sweep 1 is still drawn, but it does not move up to be the newest: the callback stays silent.
    EXPECT_EQ(render(results, [&newestCalls](DataProcessorStatsBase&) { ++newestCalls; }).size(), 1u);
    EXPECT_EQ(newestCalls, 0);
}

TEST_F(SweeperHistoryTest, ScansOutOfGridOrderUseThePointList) {
    processor.settings.waveStatisticsEnabled = true;
    for (uint8_t scan : {0, 1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << "scan mode " << int{scan});
        SweeperResults results({{true, 0, scan}});
        bool random = false;
        // Starts at a value no sweep has, so the mean of 1.0 expected below also proves that the
        // callback ran.
        double mean = 0.0;
        render(results, [&](DataProcessorStatsBase& newest) {
            // The pointer form of the cast gives null for another type, where the reference form
            // would throw.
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
    renderSweeperHistory(SweeperDrawing{processor, converter, reference, curves}, results.sweeps, results.history,
                         out, &layer, {});
    EXPECT_TRUE(canvas.isShown(PNGCanvas::kHistogramImage));
    EXPECT_EQ(canvas.image(PNGCanvas::kHistogramImage).currentLayerName(), "w7");
    // The fixture's plot is 400 pixels wide, so a quarter is 100.
    EXPECT_EQ(canvas.image(PNGCanvas::kHistogramImage).width(), 100) << "a quarter of the plot";
}

TEST_F(SweeperHistoryTest, AReferenceComesFromTheEntryWithItsId) {
    SweeperResults results({{}, {}, {}});
    EXPECT_EQ(selectSweeperReference(results.sweeps, results.history, 2).getSignal("r")[0], 2.0);
    // Neither 0 nor 9 is an id here, and an unknown id gives an empty sweep instead of a failure.
    for (uint64_t id : {0, 9}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(selectSweeperReference(results.sweeps, results.history, id).samplecount, 0u);
    }

    // Drawn against the reference "SUB": every sweep minus sweep 2.
    reference = selectSweeperReference(results.sweeps, results.history, 2);
    converter.sweeperReferenceType = 4;
    render(results);
    // Sweep 1 becomes 1 - 2 = -1 and sweep 3 becomes 3 - 2 = 1; sweep 2 itself lies at 0.
    EXPECT_EQ(extents.y.min, -1.0);
    EXPECT_EQ(extents.y.max, 1.0);
}

// Two finished sweeps and one that fills while it is drawn, 2000 points each over 1 to 2000.
struct GrowingSweeps {
    static constexpr std::size_t kPoints = 2000;
    qoData<CoreSweeperWave> sweeps{1};
    qoData<qoWaveProperty> history{1};

    GrowingSweeps() {
        for (uint64_t id = 1; id <= 3; ++id) {
            CoreSweeperWave wave;
            wave.samplecount = kPoints;
            // NaN marks the points that have not been stored yet; the arrays have their full
            // length from the start, and samplecount does not tell how far a sweep is filled.
            wave.doubleSignals["grid"] = std::vector<double>(kPoints, std::nan(""));
            wave.doubleSignals["r"] = std::vector<double>(kPoints, std::nan(""));
            wave.doubleSignals["x"] = std::vector<double>(kPoints, std::nan(""));
            wave.uintSignals["flags"] = std::vector<uint64_t>(kPoints, 0);
            sweeps.addChunks(1);
            sweeps.lastDataChunk().data.push_back(wave);
            history.addChunks(1);
            history.lastDataChunk().data.push_back(qoWaveProperty{id, "", id, 1, 0, id == 3 ? 0 : 0xFF4080C0});
            // Has to follow the two pushes, because store() writes into the sweep that was added
            // last. Sweep 3 stays empty for the steps of the test.
            if (id < 3) {
                store(0, kPoints, static_cast<double>(id));
            }
        }
    }
    // Points [from, to) of the growing sweep, as the module stores them.
    void store(std::size_t from, std::size_t to, double level) {
        CoreSweeperWave& wave = sweeps.lastDataChunk().data.back();
        for (std::size_t i = from; i < to; ++i) {
            // Index i lies at grid value i + 1. The signals r and x get different curves, so a
            // switch between them changes the picture.
            wave.getSignal("grid")[i] = static_cast<double>(i + 1);
            wave.getSignal("r")[i] = level + std::sin(0.01 * static_cast<double>(i));
            wave.getSignal("x")[i] = level - std::cos(0.02 * static_cast<double>(i));
            wave.uintSignals["flags"][i] = i % 97 == 0 ? 0x10 : 0;
        }
    }
    CoreSweeperWave& growing() { return sweeps.lastDataChunk().data.back(); }
};

// A render that keeps its sweeps' points from frame to frame against one that converts every sweep whole
// each time, frame by frame while a sweep fills, is zoomed, changes its values, signal and reference.
TEST_F(SweeperHistoryTest, KeptPointsDrawWhatAWholeRedrawDraws) {
    processor.settings.waveStatisticsEnabled = true;
    Limit x;
    x.pMax = x.pEnd = 2100.0;
    x.screenSize = 400;
    Limit y;
    y.pMin = y.pStart = -2.0;
    y.pMax = y.pEnd = 5.0;
    y.screenSize = 200;
    GrowingSweeps results;
    // Changes only the local limits; they reach the processor with setLimits() in the loop below.
    const auto zoom = [&](double from, double to) {
        x.pStart = from;
        x.pEnd = to;
    };
    struct Step {
        const char* what;
        std::function<void()> change;
    };
    // The steps build on each other and their order matters. Points 700 to 1199 arrive while the
    // view ends at 300, and the next zoom brings some of them into sight. Index 1800 is stored
    // while 1200 to 1799 are still NaN, so the step after it fills a gap in front of a known
    // point.
    const std::vector<Step> steps = {
        {"the first points", [&] { results.store(0, 10, 3.0); }},
        {"points in order", [&] { results.store(10, 700, 3.0); }},
        {"no new point", [] {}},
        {"zoomed in to single points", [&] { zoom(0.0, 300.0); }},
        {"a flag set on a drawn point", [&] { results.growing().uintSignals["flags"][20] = 0x20; }},
        {"an early point rewritten", [&] { results.growing().getSignal("r")[5] += 0.5; }},
        {"points past the view", [&] { results.store(700, 1200, 3.0); }},
        {"zoomed to the middle", [&] { zoom(100.0, 900.0); }},
        {"zoomed out again", [&] { zoom(0.0, 2100.0); }},
        {"a point ahead of the others", [&] { results.store(1800, 1801, 3.0); }},
        {"the gap filled", [&] { results.store(1200, 1800, 3.0); }},
        {"another signal", [&] { converter.variable = "x"; }},
        {"against a reference", [&] {
             reference = selectSweeperReference(results.sweeps, results.history, 1);
             converter.sweeperReferenceType = 4;
         }},
        {"the last points", [&] { results.store(1801, GrowingSweeps::kPoints, 3.0); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        processor.setLimits(x, y);
        std::ostringstream kept;
        // Uses the fixture's curves, which have seen all earlier steps. This is where a stale
        // point would show up.
        const WaveExtents keptExtents = renderSweeperHistory(SweeperDrawing{processor, converter, reference, curves},
                                                             results.sweeps, results.history, kept, nullptr, {});
        // A new, empty store in every step forces the full conversion that serves as the expected
        // result.
        SweeperCurves none;
        std::ostringstream whole;
        const WaveExtents wholeExtents = renderSweeperHistory(SweeperDrawing{processor, converter, reference, none},
                                                              results.sweeps, results.history, whole, nullptr, {});
        EXPECT_EQ(kept.str(), whole.str());
        // The extents are returned beside the SVG text, so equal text alone would not prove them
        // equal.
        EXPECT_EQ(keptExtents.y.min, wholeExtents.y.min);
        EXPECT_EQ(keptExtents.y.max, wholeExtents.y.max);
        EXPECT_EQ(keptExtents.pixels.min, wholeExtents.pixels.min);
        EXPECT_EQ(keptExtents.pixels.max, wholeExtents.pixels.max);
    }
}

TEST(SweeperModulePathTest, ThePathBelowTheSweepModule) {
    // Everything up to and including the first "/sweep" is cut off. A later one stays in the path,
    // and a path without one comes back unchanged.
    EXPECT_EQ(sweeperModuleNodePath("/module/t0/sweep/dev8/demods/0/sample"), "/dev8/demods/0/sample");
    EXPECT_EQ(sweeperModuleNodePath("/sweep/a/sweep/b"), "/a/sweep/b");
    EXPECT_EQ(sweeperModuleNodePath("/dev8/demods/0/sample"), "/dev8/demods/0/sample");
}

}  // namespace
}  // namespace kelvor
