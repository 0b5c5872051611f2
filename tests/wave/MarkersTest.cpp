/*
 * Checks the SVG text drawn for peak, cursor and cursor-area markers by counting class names in it
 * and searching it for exact fragments. MarkerPlot fixes the axis mapping so that test values can
 * be read as pixels, with y counted from the top: a value of 60 lies at pixel 40. A test first
 * fills in settings and input data, then calls peaks() or statistics(), which render into a
 * string. Rendering also leaves label positions behind in the plot, so two renders of one plot are
 * not independent.
 */
#include "wave/DataProcessorWaveSVGTimestamp.hpp"
#include "wave/MarkerLabel.hpp"

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>

namespace kelvor {
namespace {

// The search resumes one character after the start of the last match, so overlapping matches count
// too: "aa" is found twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// A 100 x 100 plot area at the origin, one pixel per unit on both axes.
class MarkerPlot : public DataProcessorWaveSVGTimestamp {
public:
    MarkerPlot() {
        mapping.right = mapping.width = 100;
        mapping.bottom = mapping.height = 100;
        mapping.update();
        // Written after update(), so that the factors of 1 and offsets of 0 hold whatever update()
        // derives from the geometry.
        mapping.xPixelFactor = mapping.yPixelFactor = 1.0;
        mapping.xPixelOffset = mapping.yPixelOffset = 0.0;
    }

    std::string peaks() {
        std::ostringstream out;
        renderPeakMarkers(out);
        return out.str();
    }
    std::string statistics() {
        std::ostringstream out;
        renderStatisticsMarkers(out);
        return out.str();
    }
};

TEST(MarkersTest, LabelBackgroundsCountReferencesAsOneCharacter) {
    // The background has one block fewer than the text has characters: three give two. The next
    // text has seven, as both references count as one, and gives six blocks; a single character
    // gives none.
    EXPECT_EQ(MarkerLabel("", "abc", 0, 0, "start").backgroundText(), "&#9608;&#9608;");
    EXPECT_EQ(occurrences(MarkerLabel("", "ab&#963;cd&#8201;e", 0, 0, "start").backgroundText(), "&#9608;"), 6u);
    EXPECT_EQ(MarkerLabel("", "&#963;", 0, 0, "start").backgroundText(), "");
    const std::string svg = MarkerLabel("", "P1", 10, 20, "end").toSvg();
    EXPECT_NE(svg.find("<text  x=\"7\" y=\"20\" text-anchor=\"end\">P1</text>"), std::string::npos) << svg;
}

TEST(MarkersTest, CrowdedPeaksKeepOnlyTheirNumber) {
    // The height difference stays at 27 pixels while the horizontal distance goes from 74 to 75,
    // so the limit for dropping labels is pinned between these two distances.
    for (const auto& [dx, labels] : std::vector<std::pair<double, std::size_t>>{{74.0, 4}, {75.0, 6}}) {
        SCOPED_TRACE(dx);
        MarkerPlot plot;
        plot.settings.peaksEnabled = true;
        plot.peakFilter.peaks = {{10.0, 50.0}, {10.0 + dx, 50.0 - 27.0}};
        const std::string svg = plot.peaks();
        EXPECT_EQ(occurrences(svg, "marker-peak"), 2u);
        EXPECT_EQ(occurrences(svg, "class=\"label-bg\""), labels);
    }
    MarkerPlot below;
    below.settings.peaksEnabled = true;
    // The first peak would lie at pixel 150, below the area of 100, and is skipped. The second
    // must still be called P2, so the number comes from the place in the list and not from a count
    // of drawn peaks.
    below.peakFilter.peaks = {{10.0, -50.0}, {50.0, 50.0}};
    const std::string svg = below.peaks();
    EXPECT_EQ(occurrences(svg, "marker-peak"), 1u);
    EXPECT_NE(svg.find(">P2<"), std::string::npos) << "a peak not drawn keeps its number";
}

TEST(MarkersTest, CursorsAreSortedAndTrackingLabelsGlide) {
    MarkerPlot plot;
    plot.settings.trackingEnabled = true;
    plot.cursorPositions = {50.0, 20.0};
    // The values in x order, whatever the order of the cursors.
    plot.cursorStatistics.values = {60.0, 30.0};
    plot.cursorStatistics.reversed = true;
    const std::string svg = plot.statistics();
    EXPECT_EQ(plot.cursorPositions, (std::array<double, 2>{50.0, 20.0}))
        << "sorted for the drawing only: the next statistics must still know which cursor is X1";
    // The cursor at 20 takes the first value, 60, and lies at 100 - 60 = 40; the cursor at 50
    // takes 30 and lies at 70.
    EXPECT_NE(svg.find("d=\"M20 40 m-3 -3"), std::string::npos) << svg;
    EXPECT_NE(svg.find("d=\"M50 70 m-3 -3"), std::string::npos) << svg;
    EXPECT_EQ(plot.trackingLabelY, (std::vector<int32_t>{40, 70}));
    // The new values lie at pixels 90 and 20, but the labels go just part of the way from the
    // previous render: 40 moves to 50 and 70 to 65. This needs the same plot object as before.
    plot.cursorStatistics.values = {10.0, 80.0};
    plot.statistics();
    EXPECT_EQ(plot.trackingLabelY, (std::vector<int32_t>{50, 65}));
}

TEST(MarkersTest, ACursorTheAxisCannotPlaceHidesEveryMarkerAZeroWideAreaOnlyTheArea) {
    // Builds a fresh plot per call, so no label position carries over. The statistics hold three
    // points with a real spread, so a missing area marker can be blamed on the cursors and not on
    // missing data.
    const auto withCursors = [](double c0, double c1, int32_t xMapping) {
        MarkerPlot plot;
        plot.mapping.xMapping = xMapping;
        plot.settings.trackingEnabled = true;
        plot.settings.cursorAreaMarkers = true;
        plot.cursorPositions = {c0, c1};
        plot.cursorStatistics.values = {40.0, 60.0};
        plot.cursorStatistics.addPoint(0, 40.0);
        plot.cursorStatistics.addPoint(1, 50.0);
        plot.cursorStatistics.addPoint(2, 60.0);
        return plot.statistics();
    };
    // 0 has no logarithm. The cursor at 50 could be placed, yet it is dropped along with the other
    // one.
    EXPECT_EQ(withCursors(0.0, 50.0, kLog10Mapping), "");
    const std::string together = withCursors(30.0, 30.0, kLinearMapping);
    EXPECT_EQ(occurrences(together, "marker-tracking"), 2u) << together;
    for (const char* area : {"marker-minmax", "marker-std", "marker-avg"}) {
        EXPECT_EQ(occurrences(together, area), 0u) << area;
    }
}

TEST(MarkersTest, TheSigmaBandIsLabelledAboveTwentyPixels) {
    // The band reaches one standard deviation to both sides of the mean, so its height in pixels
    // equals the spread: 20 gives 40 to 60 and no label, 21 gives a label. The band itself is
    // drawn in both cases.
    for (const auto& [spread, labelled] : std::vector<std::pair<double, bool>>{{20.0, false}, {21.0, true}}) {
        SCOPED_TRACE(spread);
        MarkerPlot plot;
        plot.settings.cursorAreaMarkers = true;
        plot.cursorPositions = {10.0, 90.0};
        // Three values whose standard deviation is half the spread.
        plot.cursorStatistics.addPoint(0, 50.0 - spread / 2);
        plot.cursorStatistics.addPoint(1, 50.0);
        plot.cursorStatistics.addPoint(2, 50.0 + spread / 2);
        const std::string svg = plot.statistics();
        EXPECT_EQ(occurrences(svg, "marker-std"), 1u);
        EXPECT_EQ(svg.find("&#963;&#8201;=&#8201;") != std::string::npos, labelled) << svg;
        EXPECT_EQ(occurrences(svg, "marker-minmax"), 2u);
        EXPECT_EQ(occurrences(svg, "marker-avg"), 1u);
    }
    MarkerPlot log;
    log.settings.trackingEnabled = true;
    log.mapping.xMapping = kLog10Mapping;
    log.cursorPositions = {0.0, 10.0};
    log.cursorStatistics.values = {1.0, 1.0};
    EXPECT_EQ(log.statistics(), "") << "a cursor at 0 on a log axis shows nothing";
}

}  // namespace
}  // namespace kelvor
