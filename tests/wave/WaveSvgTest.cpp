/*
 * Checks the way from samples to SVG and text: status codes, pixel rounding, clipping, chunk
 * windows, the drawing of lines, envelopes, bars and labels, and the text export. Drawing tests
 * put points or bins straight into a small processor derived from the SVG base and search the
 * returned fragment. Window tests build a node with one chunk and look at the ranges chosen from
 * it. Export and gap tests feed the real timestamp and sequential processors, setting origin or
 * limits before the samples go in. No state is shared between tests.
 */
#include "node/NodeErrors.hpp"
#include "node/ScopeWave.hpp"
#include "wave/ChunkWindow.hpp"
#include "wave/DataProcessorWaveSVGSequential.hpp"
#include "wave/DataProcessorWaveSVGTimestamp.hpp"
#include "wave/SampleSelection.hpp"
#include "wave/SegmentClip.hpp"
#include "wave/StatusCodes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <limits>
#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace kelvor {
namespace {

// A processor whose points the test sets: the writers of the SVG base on their own.
class FixedPointsProcessor final : public DataProcessorWaveSVGBase {
public:
    // A 100 x 100 plot at the origin keeps the expected numbers short: a point at height y is
    // drawn at pixel row 100 - y. The mapping is filled in before sizeBins, which sizes the bins
    // for that plot.
    FixedPointsProcessor() {
        mapping.left = 0;
        mapping.right = mapping.width = 100;
        mapping.top = 0;
        mapping.bottom = mapping.height = 100;
        sizeBins();
    }

    void updateDataRange() override {}
    void writeText(std::ostream&) override {}
    void findPeaks(double, double, PeakFilter&) override {}
    void computeStatistics(double, double, WaveStatistics&) override {}
    // The level picks the drawing path: 0 draws the points as a line, 1 draws the bins as an
    // envelope.
    uint64_t decimationLevel(double, double, uint64_t) override { return envelope ? 1 : 0; }
    void clearData(uint64_t, bool) override {}
    // Overwrites only the leading bins, so band must not hold more entries than bins.
    void fillBins(double, double) override { std::copy(band.begin(), band.end(), bins.begin()); }
    void fillPoints(double, double) override {}
    void fillHistogram(double, double) override {}
    void shrinkBuffers() override {}

    std::string draw() {
        std::ostringstream out;
        render(out);
        return out.str();
    }

    bool envelope = false;
    // The first bins of a band; the rest of the plot's columns stay empty.
    std::vector<DecimationBin> band;
};

// The d attribute of the n-th path of a fragment.
std::string pathData(const std::string& svg, std::size_t n) {
    // Each pass moves just behind the next opening quote, so the following search starts inside
    // the value already found. A missing path gives "(none)", which keeps it apart from a path
    // whose data is empty.
    std::size_t at = 0;
    for (std::size_t i = 0; i <= n; ++i) {
        at = svg.find(" d=\"", at);
        if (at == std::string::npos) {
            return "(none)";
        }
        at += 4;
    }
    return svg.substr(at, svg.find('"', at) - at);
}

TEST(WaveSvgTest, StatusCodesByKindAndPrecedence) {
    struct Case {
        uint32_t flags;
        uint64_t kind;
        int32_t code;
    };
    // The same flag 0x1000 gives code 6 for kind 6 but nothing for kind 7, so the kind matters as
    // well as the bit. With 0x10 and 0x80 both set, a single code, 2, comes out.
    for (const Case& c : std::vector<Case>{{0, 0, 0}, {0x2000, 6, 0}, {0x1000, 6, 6}, {0x1000, 7, 0},
                                           {0x100000, 3, 1}, {0x10 | 0x80, 0, 2}, {0x1000000, 0, 8}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags << " kind " << c.kind);
        EXPECT_EQ(statusCodeFromFlags(c.flags, c.kind), c.code);
    }
    EXPECT_EQ(statusText(2), "Voltage Overflow");
    // An unknown code still yields a text to draw.
    EXPECT_EQ(statusText(99), "Unknown error - please report!");
}

TEST(WaveSvgTest, PixelsRoundHalfAwayAndClampAtFourFifths) {
    EXPECT_EQ(roundToPixel(2.5), 3);
    EXPECT_EQ(roundToPixel(-2.5), -3);
    // Four fifths of the int32_t limits are 1717986917.6 and -1717986918.4. The fraction is
    // dropped, which is why the two bounds differ by one in size.
    EXPECT_EQ(roundToPixel(1e12), 1717986917);
    EXPECT_EQ(roundToPixel(-1e12), -1717986918);
}

TEST(WaveSvgTest, SegmentsAreClippedWhereTheyLeaveTheBox) {
    const PixelBox box{0, 0, 100, 100};
    const auto cut = clipSegment({-1e15, 50}, {1e15, 50}, box);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->first.x, 0);
    EXPECT_EQ(cut->second.x, 100);
    // A far end keeps the slope: the diagonal enters at the corner, not at the clamped far point.
    const auto diagonal = clipSegment({-100, -100}, {50, 50}, box);
    ASSERT_TRUE(diagonal);
    EXPECT_EQ(diagonal->first.x, 0);
    EXPECT_EQ(diagonal->first.y, 0);
    // Both ends lie at y 200, beyond the box, so no part is left and the result is empty.
    EXPECT_FALSE(clipSegment({-10, 200}, {110, 200}, box));
}

TEST(WaveSvgTest, LinesTurnGreyOverAStatusStretch) {
    FixedPointsProcessor processor;
    for (int x = 0; x <= 10; ++x) {
        // Only the point at x 3 carries a status, code 2.
        processor.points.push_back(ScreenPoint{x == 0, static_cast<double>(x), 0.0, x == 3 ? 2 : 0});
    }
    const std::string svg = processor.draw();
    // The status stretch runs from 3 to 8 although one point is flagged. The normal line ends at 3
    // and restarts with a move at 8, and the grey line covers 3 to 8, so the two meet without a
    // gap.
    EXPECT_EQ(pathData(svg, 0), " M0 100 L1 100 L2 100 L3 100 M8 100 L9 100 L10 100");
    EXPECT_EQ(pathData(svg, 1), " M3 100 L4 100 L5 100 L6 100 L7 100 L8 100");
    EXPECT_NE(svg.find("<text x=\"3\" y=\"100\" class=\"num-error\" text-anchor=\"start\" style=\"fill:#0000ff\">"
                       "Voltage Overflow</text>"),
              std::string::npos);
    // A diamond reaching 4 pixels each way marks the last point, (10, 100).
    EXPECT_NE(svg.find("d=\"M 10 100 m 0 -4 l 4 4 l -4 4 l -4 -4 z\""), std::string::npos);

    FixedPointsProcessor empty;
    const std::string none = empty.draw();
    // Without points the path element is still written, with empty data; a missing one would read
    // "(none)".
    EXPECT_EQ(pathData(none, 0), "");
    EXPECT_EQ(none.find("#0000ff\" stroke-width"), std::string::npos);
}

TEST(WaveSvgTest, FarNeighboursOfADeepZoomAreClippedNotClamped) {
    FixedPointsProcessor processor;
    // Both ends lie far beyond the range that roundToPixel can return, so clamping them would
    // leave numbers near 1.7e9 in the path.
    processor.points = {{true, -5e12, 0.0, 0}, {false, 5e12, 100.0, 0}};
    const std::string d = pathData(processor.draw(), 0);
    std::regex number("-?[0-9]+");
    for (auto it = std::sregex_iterator(d.begin(), d.end(), number); it != std::sregex_iterator(); ++it) {
        const long long v = std::stoll(it->str());
        // The bound of 300 leaves room for a clip box somewhat larger than the 100 pixel plot, yet
        // is far below any clamped coordinate.
        EXPECT_LE(std::llabs(v), 300) << d;
    }
    // The line from the far left at the bottom to the far right at the top crosses the plot's middle.
    EXPECT_EQ(d.substr(0, 2), " M") << d;
    EXPECT_NE(d.find("L"), std::string::npos) << d;
}

TEST(WaveSvgTest, EnvelopeBandsSplitAtANaNBin) {
    FixedPointsProcessor processor;
    processor.envelope = true;
    processor.band.assign(4, DecimationBin{});
    for (DecimationBin& bin : processor.band) {
        bin.add(10.0, 20.0);
    }
    // A NaN in min alone is enough to break the band, even though the bin has data and a valid
    // max.
    processor.band[1].min = std::numeric_limits<double>::quiet_NaN();
    const std::string svg = processor.draw();
    // The edges are widened by one pixel: 100 - 20 - 1 = 79 above and 100 - 10 + 1 = 91 below.
    // Bins are 5 pixels apart, so bin 0 stands alone at x 0.
    EXPECT_NE(svg.find("points=\"0,79,0,91\" />"), std::string::npos) << svg;
    // Bins 2 and 3, at x 10 and 15, form the second polygon: along the top from left to right,
    // then back along the bottom.
    EXPECT_NE(svg.find("points=\"10,79,15,79,15,91,10,91\" />"), std::string::npos) << svg;
}

TEST(WaveSvgTest, SpectrumBarsAreHalfTheirSpacingWideAndCentredOnTheirPoints) {
    FixedPointsProcessor processor;
    processor.settings.fftMode = true;
    processor.points = {{true, 10.0, 50.0, 0}};
    // A single point has no neighbour to take a spacing from, so nothing is drawn.
    EXPECT_EQ(processor.draw(), "");
    processor.points = {{true, 10.0, 50.0, 0}, {false, 20.0, 50.0, 0}, {false, 30.0, 50.0, 0}};
    // w = 5 and the shift -(5 / 2) = -2: the bars start at columns 8, 18 and 28.
    EXPECT_EQ(pathData(processor.draw(), 0),
              "M 10 50 m -2 50 v -50 h 5 v 50 m 5 0 v -50 h 5 v 50 m 5 0 v -50 h 5 v 50 z");
}

TEST(WaveSvgTest, StatusLabelsKeepAHundredPixelsApart) {
    struct Case {
        double secondColumn;
        std::size_t labels;
    };
    // Both points are flagged in each case. At 50 pixels the second label is left out, at 150 it
    // is drawn.
    for (const Case& c : std::vector<Case>{{50.0, 1}, {150.0, 2}}) {
        SCOPED_TRACE(c.secondColumn);
        FixedPointsProcessor processor;
        processor.points = {{true, 0.0, 50.0, 2}, {false, c.secondColumn, 50.0, 2}};
        const std::string svg = processor.draw();
        std::size_t found = 0;
        for (std::size_t at = svg.find("<text "); at != std::string::npos; at = svg.find("<text ", at + 1)) {
            ++found;
        }
        EXPECT_EQ(found, c.labels) << svg;
    }
}

TEST(WaveSvgTest, AHistoryEntrysLabelsAreBlurredAndEnvelopeLabelsWaitForData) {
    FixedPointsProcessor line;
    line.points = {{true, 3.0, 0.0, 2}};
    std::ostringstream entry;
    // The label takes the entry's colour as #ff0000; the alpha does not appear in the fill.
    line.writeWave(entry, RGBAColor{1.0, 0.0, 0.0, 0.5});
    EXPECT_NE(entry.str().find("class=\"num-error-blur\" text-anchor=\"start\" style=\"fill:#ff0000\">"),
              std::string::npos)
        << entry.str();
    // Only the alpha differs: a faded entry of the wave's own colour is still in the background.
    std::ostringstream faded;
    line.writeWave(faded, RGBAColor{0.0, 0.0, 1.0, 0.2});
    EXPECT_NE(faded.str().find("num-error-blur"), std::string::npos);

    struct Case {
        const char* name;
        bool data;
        const char* label;
    };
    for (const Case& c : std::vector<Case>{
             // A flagged empty bin before the data takes the height of the last bin with data: 20 + 1 + 10.
             {"data after the label", true, "<text x=\"0\" y=\"69\" class=\"num-error\""},
             // No data at all: the middle of the plot plus 10.
             {"no data", false, "<text x=\"0\" y=\"40\" class=\"num-error\""}}) {
        SCOPED_TRACE(c.name);
        FixedPointsProcessor envelope;
        envelope.envelope = true;
        envelope.band.assign(2, DecimationBin{});
        // The flag is set without calling add, so this bin has a status but no values of its own
        // to place the label by.
        envelope.band[0].flags = 0x10;
        if (c.data) {
            envelope.band[1].add(10.0, 20.0);
        }
        const std::string svg = envelope.draw();
        // Rows count down from the plot's bottom at 100: 100 - 31 = 69 with data, and 100 - (50 +
        // 10) = 40 without.
        EXPECT_NE(svg.find(c.label), std::string::npos) << svg;
    }
}

TEST(WaveSvgTest, ChunkWindowsWidenByOneSampleAndSeekPastOne) {
    qoData<CoreDouble> node(1);
    node.addChunks(1);
    for (uint64_t t = 10; t <= 100; t += 10) {
        node.lastDataChunk().data.push_back(CoreDouble{t, static_cast<double>(t)});
    }
    struct Case {
        uint64_t start, end;
        uint64_t count, span, first;
    };
    // For [35, 65] the samples 40 to 60 gain the neighbours 30 and 70, five in all. The span
    // reaches to the sample after the last one taken, 80 - 30 = 50. In [95, 200] nothing follows
    // 100, so it is 100 - 90 = 10. Windows wholly before or after the data take no neighbour and
    // stay empty.
    for (const Case& c : std::vector<Case>{{35, 65, 5, 50, 30}, {95, 200, 2, 10, 90}, {101, 200, 0, 0, 0},
                                           {0, 5, 0, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << "[" << c.start << ", " << c.end << "]");
        ChunkWindow<CoreDouble> window(node, 1, c.start, c.end);
        EXPECT_EQ(window.sampleCount, c.count);
        EXPECT_EQ(window.timeSpan, c.span);
        if (c.count != 0) {
            EXPECT_EQ(window.ranges.front().chunk->data[window.ranges.front().first].timestamp, c.first);
        }
    }
    ChunkWindow<CoreDouble> window(node, 1, 35, 65);
    // Samples up to and including tick 40 are skipped, leaving 50, 60 and 70.
    window.seekAfter(40);
    EXPECT_EQ(window.ranges.front().last - window.ranges.front().first, 3u);
    window.seekAfter(70);
    // Seeking past the last sample taken leaves an empty range rather than removing it.
    EXPECT_EQ(window.ranges.front().last, window.ranges.front().first);

    // The estimate scales the count by window length over span, 5 x (65 - 35) / 50 = 3. Seeking
    // has not changed the 5 or the 50.
    EXPECT_EQ(window.expectedCount(), 5u * 30u / 50u);
    // Eight samples over 70 ticks in a window of about 2^63 ticks: the product does not fit 64 bits, the
    // estimate does; wrapped, it came out four times too small.
    ChunkWindow<CoreDouble> wide(node, 1, 35, uint64_t{1} << 63);
    // 8 x (2^63 - 35) / 70, rounded down. The product is close to 2^66, so it needs more than 64
    // bits before the division.
    EXPECT_EQ(wide.expectedCount(), 1054099661354831516u);
}

TEST(WaveSvgTest, AScopeShotIsInTheWindowWhereverItOverlapsIt) {
    qoData<qoScopeWave> node(1);
    node.addChunks(1);
    for (uint64_t t = 100; t <= 300; t += 100) {
        qoScopeWave shot;
        shot.timestamp = t;
        // A shot's timestamp is its end, and it starts 50 ticks earlier: the three cover 50 to
        // 100, 150 to 200 and 250 to 300.
        shot.firstSampleTimestamp = t - 50;
        shot.sampleCount = 51;
        node.lastDataChunk().data.push_back(shot);
    }
    // The shot from 150 to 200 overlaps [120, 180]; its neighbours do not and are not taken.
    ChunkWindow<qoScopeWave> window(node, 1, 120, 180);
    ASSERT_EQ(window.ranges.size(), 1u);
    EXPECT_EQ(window.ranges.front().first, 1u);
    EXPECT_EQ(window.ranges.front().last, 2u);
    // The count is of the samples inside the shots, not of the shots.
    EXPECT_EQ(window.sampleCount, 51u);
    // The span runs from the start of the shot taken to the timestamp of the shot after it.
    EXPECT_EQ(window.timeSpan, 300u - 150u);
    EXPECT_TRUE(ChunkWindow<qoScopeWave>(node, 1, 301, 400).ranges.empty());
}

TEST(WaveSvgTest, SampleFieldsBySignalIndex) {
    qoDemodSample demod;
    demod.trigger = 0x20;
    CoreImpedanceSample impedance;
    impedance.trigger = 0x20;
    // For a demodulator sample, 105 picks out bit 5 of the trigger as 0 or 1; for an impedance
    // sample the same index returns the whole word, 0x20 = 32.
    EXPECT_EQ(selectSignal(demod, 105), 1.0);
    EXPECT_EQ(selectSignal(impedance, 105), 32.0);
    demod.trigger = impedance.trigger = 0x000C0000;
    // 118 reads two bits, 18 and 19. Both are set in 0x000C0000, which gives 3, while the
    // impedance sample again returns the whole word.
    EXPECT_EQ(selectSignal(demod, 118), 3.0);
    EXPECT_EQ(selectSignal(impedance, 118), 786432.0);
    demod.x = 3.0;
    demod.y = 4.0;
    // Index 2 is the magnitude, sqrt(3 x 3 + 4 x 4) = 5.
    EXPECT_EQ(selectSignal(demod, 2), 5.0);
    try {
        selectSignal(demod, 12);
        // Reached only if the call returns, so a missing exception fails the test.
        ADD_FAILURE();
    } catch (const QOAPIException& e) {
        EXPECT_EQ(std::string(e.what()), "Illegal signal index 12");
    }
}

TEST(WaveSvgTest, AGapOfTwiceTheStepStartsASubpath) {
    struct Case {
        std::vector<uint64_t> ticks;
        std::vector<bool> moves;
    };
    // The step is 10 in the first three cases, so a gap of 30 starts a subpath and one of 15 does
    // not. In the third, 130 is a move although the step of 10 only shows up after it.
    for (const Case& c : std::vector<Case>{{{100, 110, 120, 150, 160}, {true, false, false, true, false}},
                                           {{100, 110, 125}, {true, false, false}},
                                           {{100, 130, 140}, {true, true, false}},
                                           // A young clock: the first step is not measured from tick 0.
                                           {{1000, 1000000000}, {true, false}}}) {
        SCOPED_TRACE(testing::PrintToString(c.ticks));
        DataProcessorWaveSVGTimestamp processor;
        processor.xOrigin = 1000000000;
        for (uint64_t t : c.ticks) {
            processor.addSample(t, 1.0);
        }
        // Positions are relative to xOrigin, so tick 100 lies at about -1e9. The range from -2e9
        // to 0 holds the samples of every case.
        processor.fillPoints(-2e9, 0.0);
        std::vector<bool> moves;
        for (const ScreenPoint& p : processor.points) {
            moves.push_back(p.move);
        }
        EXPECT_EQ(moves, c.moves);
    }
}

// The text export of a scrolling trend: every sample of the window, the newest (at the window's end) too,
// each line "seconds; value" with the delimiter the plot's header uses.
TEST(WaveSvgTest, TheTextExportEndsWithTheNewestSample) {
    DataProcessorWaveSVGTimestamp processor;
    processor.xOrigin = 110;
    Limit x;
    // Tick t lies at (t - 110) x 1e-3. The start falls between tick 104 at -0.006 and tick 105 at
    // -0.005, so rounding cannot decide which row comes first.
    x.pMin = x.pStart = -0.0055;
    x.pMax = x.pEnd = 0.0;
    x.screenSize = 500;
    Limit y;
    processor.setLimits(x, y);
    processor.setUnitFactors(1e-3, 1.0);
    for (uint64_t t = 100; t <= 110; ++t) {
        processor.addSample(t, static_cast<double>(t) / 4.0);
    }
    std::ostringstream out;
    processor.writeText(out);
    // Tick 105 gives 105 / 4 = 26.25, and tick 110, exactly on the end of the axis, gives 27.5.
    EXPECT_EQ(out.str(),
              "-0.005; 26.25\r\n-0.004; 26.5\r\n-0.003; 26.75\r\n-0.002; 27\r\n-0.001; 27.25\r\n0; 27.5\r\n");
}

// A sweep or a response drawn on an axis that ends on its last point: the export holds every point, the
// last one too, whatever factor turns the raw x into the axis unit.
TEST(WaveSvgTest, TheTextExportOfASequentialWaveHoldsTheWindowsLastPoint) {
    struct Case {
        const char* name;
        double first;
        double last;
        int count;
        bool logarithmic;
        double xFactor;
        // The grid's ends a rounding step outside the axis's range, as a sweep's arithmetic may put them.
        bool endsRoundedOutside;
    };
    const Case cases[] = {
        {"121 linear sweep points in Hz", 1e3, 1e6, 121, false, 1.0, false},
        {"121 logarithmic sweep points in Hz", 1e3, 1e6, 121, true, 1.0, false},
        {"100 logarithmic sweep points just outside", 50e3, 150e3, 100, true, 1.0, true},
        {"250 response points in kHz", 1.0, 1e5, 250, true, 1e-3, false},
        {"101 points in degrees", -3.0, 3.0, 101, false, 57.29577951308232, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> grid;
        for (int i = 0; i < c.count; ++i) {
            const double t = static_cast<double>(i) / (c.count - 1);
            grid.push_back(c.logarithmic ? c.first * std::pow(c.last / c.first, t) : c.first + (c.last - c.first) * t);
        }
        // pow can miss the end by a rounding step, so the exact value is put in and the axis truly
        // ends on the last point.
        grid.back() = c.last;
        DataProcessorWaveSVGSequential processor;
        Limit x;
        x.pMin = x.pStart = grid.front() * c.xFactor;
        x.pMax = x.pEnd = grid.back() * c.xFactor;
        // This must come after the limits are taken from the grid; otherwise the axis would move
        // along with the points and they would not lie outside it.
        if (c.endsRoundedOutside) {
            grid.front() = std::nextafter(grid.front(), 0.0);
            grid.back() = std::nextafter(grid.back(), 1e300);
        }
        x.screenSize = 500;
        processor.setLimits(x, Limit());
        processor.setUnitFactors(c.xFactor, 1.0);
        for (size_t i = 0; i < grid.size(); ++i) {
            processor.addPoint(grid[i], static_cast<double>(i));
        }
        std::ostringstream out;
        processor.writeText(out);
        std::istringstream lines(out.str());
        std::vector<std::string> rows;
        for (std::string line; std::getline(lines, line);) {
            rows.push_back(line);
        }
        // Stops the test when rows are missing, since back() below needs at least one.
        ASSERT_EQ(rows.size(), grid.size());
        // The y values are the point indices, so the last of 121 rows ends in "; 120". getline
        // removes only the line feed, which leaves the carriage return in the row.
        EXPECT_EQ(rows.back().substr(rows.back().find(';')), "; " + std::to_string(c.count - 1) + "\r");
    }
}

}  // namespace
}  // namespace kelvor
