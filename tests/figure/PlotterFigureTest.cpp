// The plotter figure and its plot without a data server: the page's signal choices, the buffer, run and
// stop, the shared time origin of the waves, the followed node paths, and the settings.
#include "PlotterFixture.hpp"
#include "figure/SVGWavePlotter.hpp"
#include "node/Data.hpp"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <vector>

namespace kelvor::test {
namespace {

// Each test starts from a fresh PlotterFixture and plays both sides of the figure: write() and
// show() act as the page, and session.tree takes the place of the data server. Samples arrive in
// two steps, first a node stored in the tree and then onNewData() with its path. Results are read
// from the plot's signals, limits, waves and followed paths, or from the text render() returns.
// Limits are held by reference, so a check after a later write sees the current values.
const std::string demod0 = "/dev1234/demods/0/sample";
const std::string demod1 = "/dev1234/demods/1/sample";

// Hidden signals stay in the list with a suffix, so one comparison covers order, path and
// visibility.
std::vector<std::string> shownSignals(const impl::SVGPlotPlotter& plot) {
    std::vector<std::string> texts;
    for (const PlotSignal& signal : plot.getSignals()) {
        texts.push_back(signal.pair.toString() + (signal.active ? "" : " (hidden)"));
    }
    return texts;
}

TEST(PlotterFigureTest, PageChoicesBuildTheSignalList) {
    PlotterFixture f;
    EXPECT_EQ(f.session.subscription.getString("/local/t1plot/signaltoadd"), "/dev1234/demods/_channel_/sample.r");
    struct Step {
        const char* path;
        std::string value;
        std::string selection;
    };
    // Only the first "_channel_" is replaced; adding twice or deleting what is not there changes nothing.
    const std::vector<Step> steps = {
        {"/local/t1plot/channeltoadd", "3", ""},
        {"/local/t1plot/signaladd", "1", "/dev1234/demods/3/sample.r"},
        {"/local/t1plot/signaltoadd", "/dev1234/demods/_channel_/sample._channel_", "/dev1234/demods/3/sample.r"},
        {"/local/t1plot/signaladd", "1", "/dev1234/demods/3/sample._channel_,/dev1234/demods/3/sample.r"},
        {"/local/t1plot/signaladd", "1", "/dev1234/demods/3/sample._channel_,/dev1234/demods/3/sample.r"},
        {"/local/t1plot/signaldelete", "/dev1234/demods/9/sample.r",
         "/dev1234/demods/3/sample._channel_,/dev1234/demods/3/sample.r"},
        {"/local/t1plot/signaldelete", "/dev1234/demods/3/sample._channel_", "/dev1234/demods/3/sample.r"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.path) + "=" + step.value);
        // Adding is a numeric trigger, while the other paths take text. The "1" in the table
        // serves only the trace output.
        if (std::string(step.path).ends_with("signaladd")) {
            f.write(step.path, int64_t{1});
        } else {
            f.write(step.path, step.value);
        }
        EXPECT_EQ(f.selection(), step.selection);
    }

    // Up to here only the selection string was compared; after this write the plot's own signals
    // are checked against it.
    f.write("/local/t1plot/presetchanged", int64_t{1});
    EXPECT_EQ(shownSignals(f.plot()), std::vector<std::string>{"/dev1234/demods/3/sample.r"});
    // Without a comma and a flag the message is ignored. The flag is case-sensitive: "TRUE" does
    // not count as true and hides the signal, and "true" shows it again.
    f.write("/local/t1plot/signalactive", std::string("/dev1234/demods/3/sample.r"));
    EXPECT_EQ(shownSignals(f.plot()), std::vector<std::string>{"/dev1234/demods/3/sample.r"});
    f.write("/local/t1plot/signalactive", std::string("/dev1234/demods/3/sample.r,TRUE"));
    EXPECT_EQ(shownSignals(f.plot()), std::vector<std::string>{"/dev1234/demods/3/sample.r (hidden)"});
    f.write("/local/t1plot/signalactive", std::string("/dev1234/demods/3/sample.r,true"));
    EXPECT_EQ(shownSignals(f.plot()), std::vector<std::string>{"/dev1234/demods/3/sample.r"});
    f.show("");
    EXPECT_TRUE(f.plot().getSignals().empty());
}

// A page whose last message is still unanswered sends the choices and the click on Add in one batch.
TEST(PlotterFigureTest, AddTakesTheSignalAndChannelChosenInTheSameBatch) {
    PlotterFixture f;
    f.session.subscription.set("/local/t1plot/signaltoadd", std::string("/dev1234/demods/_channel_/sample.theta"));
    f.session.subscription.set("/local/t1plot/channeltoadd", std::string("2"));
    f.session.subscription.set("/local/t1plot/signaladd", int64_t{1});
    // The three values were set without a pass in between, so they are delivered together. The
    // placeholder must be filled with the 2 from this batch and not with an earlier channel.
    for (int i = 0; i < 3; ++i) {
        f.session.pass();
    }
    EXPECT_NE(f.selection().find("/dev1234/demods/2/sample.theta"), std::string::npos) << f.selection();
}

TEST(PlotterFigureTest, BufferSizeSetsTheTimeAxisAnchoredAtZero) {
    PlotterFixture f;
    // This is a reference to the plot's live limit, which is why x needs no new lookup after the
    // writes below.
    const Limit& x = f.plot().getXLimit();
    EXPECT_EQ(x.pMin, -10.0);
    EXPECT_EQ(x.pMax, 0.0);
    f.write("/local/buffersize", int64_t{60});
    EXPECT_EQ(x.pMin, -60.0);
    EXPECT_EQ(x.pMax, 0.0);
    EXPECT_EQ(x.pStart, -60.0);
    EXPECT_EQ(f.plot().getDisplaySettings().historyLength, 60.0);
    // A span the page gets wrong is corrected and shown corrected.
    for (const auto& [given, taken] : std::vector<std::pair<int64_t, int64_t>>{{0, 1}, {-5, 1}, {999999, 86400}}) {
        SCOPED_TRACE(given);
        f.write("/local/buffersize", given);
        EXPECT_EQ(f.session.subscription.getInt("/local/buffersize"), taken);
        EXPECT_EQ(x.pMin, -static_cast<double>(taken));
        EXPECT_EQ(x.pMax, 0.0);
    }
    // The last case left the span at 86400, so it is set back to 60 to give the zoom a known
    // start.
    f.write("/local/buffersize", int64_t{60});
    // Zooming keeps the right edge: the newest data stay in view.
    f.plot().zoomInX();
    EXPECT_EQ(x.pEnd, 0.0);
    EXPECT_NEAR(x.pStart, -30.0, 1e-9);
    EXPECT_EQ(f.plot().getYLimit().pMin, -2.0);
    EXPECT_EQ(f.plot().getYLimit().pMax, 2.0);
    // The x mapping button offers linear only: no menu, and it does not react to clicks.
    const std::string answer = f.render();
    // Excluding ">" keeps the match inside one tag, so a readonly attribute of another element
    // cannot satisfy it.
    const std::regex mapping("id=\"t1plotp0xb3\"[^>]*readonly=\"readonly\"");
    EXPECT_TRUE(std::regex_search(answer, mapping));
    EXPECT_EQ(answer.find("'/local/t1plotp0/mappingx', 1)"), std::string::npos);
    // Finding the y handler shows that the searched form does occur in the answer, which gives the
    // missing x handler its meaning.
    EXPECT_NE(answer.find("'/local/t1plotp0/mappingy', 1)"), std::string::npos);
}

TEST(PlotterFigureTest, ANewerSampleMovesEveryWaveAndAStaleOneNothing) {
    PlotterFixture f;
    f.show(demod0 + ".r," + demod1 + ".r");
    ASSERT_EQ(f.plot().getWaves().size(), 2u);
    f.session.tree[demod0] = demodNode({1000, 2000}, 1.0);
    f.session.tree[demod1] = demodNode({500, 900}, 1.0);
    // The newer node goes first. demod1 ends at 900, so its turn must not pull the shared origin
    // back from 2000.
    f.plot().onNewData(demod0);
    f.plot().onNewData(demod1);
    EXPECT_EQ(f.plot().getNewestTimestamp(), 2000u);
    for (const auto& wave : f.plot().getWaves()) {
        // Both waves must report 2000, also the one whose own data end at 900; otherwise the two
        // would be drawn against different zeros. The cast is unchecked and relies on the plot
        // creating SVGWavePlotter waves.
        EXPECT_EQ(static_cast<impl::SVGWavePlotter&>(*wave).getLatestTimestamp(), 2000u);
        EXPECT_EQ(static_cast<impl::SVGWavePlotter&>(*wave).getProcessor().xOrigin, 2000u);
    }
    // No shown signal reads this path and the tree holds no node for it, so the call must leave
    // the origin alone.
    f.plot().onNewData("/dev1234/demods/2/sample");
    EXPECT_EQ(f.plot().getNewestTimestamp(), 2000u);
}

TEST(PlotterFigureTest, ANodePathIsFollowedWhileAShownSignalReadsIt) {
    PlotterFixture f;
    f.show(demod0 + ".x," + demod0 + ".y," + demod1 + ".r");
    // The x and y signals read the same node, so its path is listed once.
    EXPECT_EQ(f.plot().getFollowedPaths(), (std::vector<std::string>{demod0, demod1}));
    // Hiding x alone changes nothing because y still reads demod0. The path goes with the last
    // visible reader, in the next write.
    f.write("/local/t1plot/signalactive", demod0 + ".x,false");
    EXPECT_EQ(f.plot().getFollowedPaths(), (std::vector<std::string>{demod0, demod1}));
    f.write("/local/t1plot/signalactive", demod0 + ".y,false");
    EXPECT_EQ(f.plot().getFollowedPaths(), (std::vector<std::string>{demod1}));
    f.show(demod1 + ".r");
    EXPECT_EQ(f.plot().getFollowedPaths(), (std::vector<std::string>{demod1}));
    f.show("");
    EXPECT_TRUE(f.plot().getFollowedPaths().empty());
}

TEST(PlotterFigureTest, WavesDrawTheirNodeAndAMissingNodeAsAnEmptyGroup) {
    PlotterFixture f;
    f.show(demod0 + ".r," + demod1 + ".r");
    std::vector<uint64_t> ticks;
    for (uint64_t t = 0; t <= 5000; t += 50) {
        ticks.push_back(t);
    }
    f.session.tree[demod0] = demodNode(ticks, 0.5);
    // Only demod0 receives a node, 101 samples from tick 0 to 5000. The tree has no entry for
    // demod1, which is the missing node of this test.
    f.plot().onNewData(demod0);
    const std::string answer = f.render();
    const std::string wave0 = f.plot().getWaves()[0]->getId();
    const std::string wave1 = f.plot().getWaves()[1]->getId();
    std::ostringstream document;
    // An XML document needs a single root, and the answer may hold several fragments side by side,
    // so it is wrapped before parsing.
    document << "<answer>" << answer << "</answer>";
    boost::property_tree::ptree parsed;
    std::istringstream in(document.str());
    ASSERT_NO_THROW(boost::property_tree::read_xml(in, parsed)) << answer;
    // The plot goes out whole: wave 0 holds a path, wave 1 an empty group.
    const std::regex drawn("<g id=\"" + wave0 + "g\">\\s*<path class=\"wave\"[^>]* d=\" ?M");
    EXPECT_TRUE(std::regex_search(answer, drawn)) << answer.substr(0, 3000);
    EXPECT_NE(answer.find("<g id=\"" + wave1 + "g\">\n</g>"), std::string::npos) << answer.substr(0, 3000);
    // Automatic scaling of y brings the constant 0.5 into the window.
    const Limit& y = f.plot().getYLimit();
    EXPECT_LT(y.pStart, 0.5);
    EXPECT_GT(y.pEnd, 0.5);
    // The value 0.5 also lies within the default limits of -2 to 2, so the two checks above could
    // pass without any scaling. The narrow width is what proves it.
    EXPECT_LT(y.pEnd - y.pStart, 0.1);
}

TEST(PlotterFigureTest, StoppedThePlotKeepsTheDataOfTheStop) {
    PlotterFixture f;
    f.show(demod0 + ".r");
    f.session.tree[demod0] = demodNode({1000, 2000}, 1.0);
    f.write("/local/t1plot/run", int64_t{0});
    DAQNodeTree* held = f.figure->getNodeTree();
    // While stopped, the figure must hand out a tree other than the session's, or the next store
    // would change what it shows.
    ASSERT_NE(held, &f.session.tree);
    f.session.tree[demod0] = demodNode({3000}, 2.0);
    const auto frozen = held->find(demod0);
    // The iterator is dereferenced on the next line, so a missing node has to end the test here.
    ASSERT_NE(frozen, held->end());
    EXPECT_EQ(frozen->second->getLastChunkTimestamp(), 2000u);
    f.write("/local/t1plot/run", int64_t{1});
    EXPECT_EQ(f.figure->getNodeTree(), &f.session.tree);
}

// A plotter whose data rests is left out of the passes; a newer sample moves it and it draws again.
TEST(PlotterFigureTest, ARestingPlotterIsNotVisitedAndANewerSampleRedrawsIt) {
    PlotterFixture f;
    f.show(demod0 + ".r");
    const auto settle = [&] {
        // Rendering happens in the loop condition and stops at the first empty answer. The limit
        // of five keeps a figure that never rests from hanging the test.
        for (int pass = 0; pass < 5 && !f.render().empty(); ++pass) {
        }
    };
    f.session.tree[demod0] = demodNode({1000, 2000}, 1.0);
    f.plot().onNewData(demod0);
    settle();
    EXPECT_FALSE(f.figure->isDue());
    EXPECT_EQ(f.render(), "");

    // The new node reaches tick 3000, past the 2000 already drawn. That advance is what makes the
    // figure due again.
    f.session.tree[demod0] = demodNode({1000, 2000, 3000}, 2.0);
    f.plot().onNewData(demod0);
    EXPECT_TRUE(f.figure->isDue());
    const std::string wave = f.plot().getWaves().at(0)->getId();
    const std::string answer = f.render();
    EXPECT_NE(answer.find("<g id=\"" + wave + "g\">"), std::string::npos) << answer.substr(0, 2000);
    // The redraw must end as well: after the new data are sent, the figure has to come back to
    // rest.
    settle();
    EXPECT_FALSE(f.figure->isDue());
}

}  // namespace
}  // namespace kelvor::test
