// The numerical figure: its tiles follow the signal list (kept, parked, revived, capped), the layout and
// the rendered list, the page's tile indices, and, with the simulated data server, a demodulator's R in
// the value text and the settings round trip.
#include "NumericalFixture.hpp"
#include "daq/DAQConnection.hpp"
#include "figure/SVGWaveNumerical.hpp"
#include "support/SimulatedDataServer.hpp"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace kelvor::test {
namespace {

// Drives a numerical figure through signal lists, page writes and saved settings, and compares the
// tiles, plot ids and rendered text that result. Tiles start out ordered by signal path, while new
// plots get their ids in list order, so an expected id tells when a plot was made and not where it
// stands. A plot that leaves the list is parked with its id, so that a returning signal can have
// it back. The tests with a simulated server put several figures on one connection under the
// serial dev1001. Steps within a test build on the state left by the step before, so their order
// matters.
TEST(NumericalFigureTest, TilesAreKeptParkedAndRevivedWithTheirPlots) {
    NumericalFixture f;
    struct Step {
        std::string list;
        std::vector<std::string> tiles;
        std::size_t parked;
    };
    // New plots take the first free "p<n>" from 1: not one that another element or a parked plot holds.
    const std::vector<Step> steps{
        {demodX1 + "," + demodR, {demodR + " t1nump2", demodX1 + " t1nump1"}, 0},
        {demodX1 + ",," + demodR2, {demodX1 + " t1nump1", demodR2 + " t1nump3"}, 1},
        {demodR + "," + demodX1, {demodR + " t1nump2", demodX1 + " t1nump1"}, 1},
        {demodR + "," + demodR, {demodR + " t1nump2", demodR + " t1nump4"}, 2},
    };
    std::shared_ptr<impl::SVGPlotNumerical> first;
    // The steps share one figure. Step two skips the empty entry and parks demodR with t1nump2, so
    // demodR2 takes t1nump3. In step four the repeated signal gets a second tile of its own:
    // t1nump1 and t1nump3 are parked and t1nump2 is shown, which leaves t1nump4.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.list);
        f.show(step.list);
        EXPECT_EQ(f.tiles(), step.tiles);
        EXPECT_EQ(f.figure->parkedCount(), step.parked);
        // Holds on to the front plot of the first step, demodR's t1nump2, while the later steps
        // park it and show it again.
        first = first ? first : f.figure->getPlots().front();
    }
    EXPECT_EQ(f.figure->getPlots().front(), first) << "the revived tile is the same plot";
    EXPECT_TRUE(f.session.ids.contains("t1nump2ha0")) << "a revived plot's parts are registered again";

    // The page may list any number of signals: the tiles stop at a bound.
    std::string many;
    // Builds 100 entries that alternate between sample.r and sample.r.x, with a comma at the very
    // end. Only 64 of them become signals.
    for (int i = 0; i < 100; ++i) {
        many += "/dev1234/demods/0/sample.r" + std::string(i % 2 == 0 ? "," : ".x,");
    }
    f.show(many);
    EXPECT_EQ(f.figure->getSignals().size(), 64u);

    // Parked plots only grow as other signals come and go: the oldest leave.
    for (int i = 0; i < 70; ++i) {
        // The new list holds one signal, so the plot of the call before is parked. That makes 69
        // plots, s0 to s68, already more than the 64 that may stay.
        f.show("/dev1234/demods/3/sample.s" + std::to_string(i));
    }
    EXPECT_EQ(f.figure->parkedCount(), 64u);
}

// The first figure supplies settings with theta alone; the second already shows r and x when it
// loads them. Both replaced tiles must end up parked, which means unsubscribed, unregistered and
// no longer children, yet ready to be shown again.
TEST(NumericalFigureTest, ALoadIntoAFigureWithTilesParksTheTilesItReplaces) {
    SimulatedDataServer server;
    DAQConnection connection("127.0.0.1", server.port(), QO_API_LEVEL_5);
    connection.connect();
    const std::string r = "/dev1001/demods/0/sample.r";
    const std::string x = "/dev1001/demods/0/sample.x";
    const std::string theta = "/dev1001/demods/0/sample.theta";
    NumericalFixture source(&connection, "dev1001");
    source.show(theta);
    boost::property_tree::ptree saved;
    source.figure->save(saved);

    NumericalFixture f(&connection, "dev1001");
    f.show(r + "," + x);
    // A copy of the shared pointers keeps the old plots alive, so they can still be asked about
    // their state after the load.
    const std::vector<std::shared_ptr<impl::SVGPlotNumerical>> before = f.figure->getPlots();
    f.figure->load(saved, 5);
    f.session.pass();
    EXPECT_EQ(f.tiles(), (std::vector<std::string>{theta + " t1nump0"}));
    EXPECT_EQ(f.figure->parkedCount(), 2u);
    for (const auto& old : before) {
        SCOPED_TRACE(old->getId());
        EXPECT_FALSE(old->isSubscribed()) << "a replaced tile follows its node no more";
        EXPECT_FALSE(f.session.ids.contains(old->getId()));
        const auto& children = f.figure->getChildren();
        EXPECT_EQ(std::count(children.begin(), children.end(), old), 0);
    }
    // Selected again, a replaced signal gets its old plot back.
    f.show(r + "," + theta);
    // Stops on a wrong count, because front() on an empty vector is undefined.
    ASSERT_EQ(f.figure->getPlots().size(), 2u);
    EXPECT_EQ(f.figure->getPlots().front(), before.front());
}

TEST(NumericalFigureTest, TheListRendersTilesOfTheColumnWidth) {
    NumericalFixture f;
    f.show(demodR + "," + demodX1);
    for (const auto& plot : f.figure->getPlots()) {
        // The subtraction leaves 478, and 478 / 4 is 119.5, which is cut to 119 whole pixels.
        EXPECT_EQ(plot->width, 119) << "(806 - 3 x 5 - 306 - 5 - 2) / 4";
        EXPECT_EQ(plot->getXLimit().screenSize, 89);
    }
    const std::string answer = f.render();
    const auto parsed = parseAnswer(answer);
    // get_child, and get without a default, throw when a path is missing, so a changed structure
    // ends the test here instead of failing a comparison.
    const auto& fragment = parsed.get_child("answer.data");
    EXPECT_EQ(fragment.get<std::string>("<xmlattr>.childid"), "t1num");
    const auto& list = fragment.get_child("html.div");
    EXPECT_EQ(list.get<std::string>("<xmlattr>.style"), "width:500px;");
    EXPECT_EQ(list.get<std::string>("ul.<xmlattr>.data-qopath"), "/local/t1num/numsort");
    EXPECT_NE(answer.find("<li class=\"numplot \" data-qopath=\"/local/t1num/numselect\" data-linked=\"1\" "
                          "id=\"t1numli1\">"),
              std::string::npos);
    // Each tile: title and label, the value text and the placeholder bar before any data, the close button.
    EXPECT_NE(answer.find(">Demod 1</text>"), std::string::npos) << answer;
    EXPECT_NE(answer.find(">R</text>"), std::string::npos);
    EXPECT_NE(answer.find("class=\"num-error\""), std::string::npos);
    EXPECT_NE(answer.find("data-qopath=\"/local/t1num/numclose\""), std::string::npos);
    // Passes if either text occurs. When numericalAxis is found the conditional yields 0, which
    // differs from npos; otherwise ha0 has to be found.
    EXPECT_NE(answer.find("numericalAxis") == std::string::npos ? answer.find("ha0") : 0, std::string::npos);
    EXPECT_EQ(answer.find("va0"), std::string::npos) << "no y axis";
}

TEST(NumericalFigureTest, APresetWithoutColumnsKeepsTheColumns) {
    // The preset has no "columns": taken as it is, the tile width would be divided by 0.
    NumericalFixture f(nullptr, "dev1234",
                       R"(<device type=""><preset-group name="numerical" default="flat">)"
                       R"(<preset value="flat" label="Flat"><signal><path>/$device$/demods/0/sample.r</path>)"
                       R"(</signal></preset></preset-group></device>)");
    // The preset is its group's default, so nothing has to be written to pick it. The $device$ in
    // its path turns up in the tile as the serial dev1234.
    f.addPresetSelect();
    EXPECT_EQ(f.tiles(), std::vector<std::string>{demodR + " t1nump1"});
    EXPECT_EQ(f.figure->getColumns(), 4);
    // 493 / 4 is 123.25, cut to 123. That is 4 more than with the usual spacing, whose 15 pixels
    // are not taken off here.
    EXPECT_EQ(f.figure->getPlots().front()->width, 123) << "(806 - 306 - 5 - 2) / 4: its missing spacing reads as 0";
}

TEST(NumericalFigureTest, PageIndicesOutsideTheTilesAreRefused) {
    NumericalFixture f;
    f.show(demodR + "," + demodX1);
    // With two tiles, 7 and -1 are out of range and x is no number; the +0 and the last 1 add
    // nothing to the 0 and 1 before them. What remains keeps the order written, 1 before 0.
    f.write("/local/t1num/numselect", std::string("1,7,x,-1,0,+0,1"));
    EXPECT_EQ(f.figure->getSelection(), (std::vector<uint64_t>{1, 0})) << "unknown and repeated tiles are left out";
    // The page marks the selected tiles itself; the list drawn again for another reason keeps the marks.
    f.figure->markChanged();
    EXPECT_NE(f.render().find("<li class=\"numplot sel \""), std::string::npos);

    struct Sort {
        std::string order;
        std::vector<std::string> tiles;
    };
    // An order is taken when it names both tiles once. The first three repeat an index, reach past
    // the end or leave a tile out, so nothing moves; 1,0 swaps the two. The refused orders run
    // first, against the untouched order.
    const std::vector<Sort> sorts{
        {"1,1", {demodR + " t1nump1", demodX1 + " t1nump2"}},
        {"0,1,2", {demodR + " t1nump1", demodX1 + " t1nump2"}},
        {"1", {demodR + " t1nump1", demodX1 + " t1nump2"}},
        {"1,0", {demodX1 + " t1nump2", demodR + " t1nump1"}},
    };
    for (const Sort& sort : sorts) {
        SCOPED_TRACE(sort.order);
        f.write("/local/t1num/numsort", sort.order);
        EXPECT_EQ(f.tiles(), sort.tiles);
    }
    // The selection was 1,0 before the sorts. Its numbers are positions, so after the swap they
    // would mean other tiles.
    EXPECT_TRUE(f.figure->getSelection().empty());

    f.write("/local/t1num/numclose", int64_t{5});
    EXPECT_EQ(f.figure->getSignals().size(), 2u);
    // Index 0 counts in the current order. After the swap that is demodX1, so demodR is what stays
    // in the list.
    f.write("/local/t1num/numclose", int64_t{0});
    EXPECT_EQ(f.session.subscription.getString("/local/t1num/signalselect"), demodR);
    EXPECT_EQ(f.tiles(), std::vector<std::string>{demodR + " t1nump1"});
    f.write("/local/t1num/numclose", int64_t{0});
    EXPECT_TRUE(f.figure->getSignals().empty()) << "the same index closes again";
}

TEST(NumericalFigureTest, ADraggedOrderStaysThroughListChanges) {
    NumericalFixture f;
    f.show(demodR + "," + demodX1);
    // Puts demodX1 first, against the path order, so a list change that sorted the tiles afresh
    // would show.
    f.write("/local/t1num/numsort", std::string("1,0"));
    const std::string demodX0 = "/dev1234/demods/0/sample.x";
    struct Step {
        std::string list;
        std::vector<std::string> tiles;
    };
    // A tile that comes goes before the first that sorts after it; the others keep the dragged order.
    const std::vector<Step> steps{
        {demodR + "," + demodX1, {demodX1 + " t1nump2", demodR + " t1nump1"}},
        {demodR2 + "," + demodR + "," + demodX1, {demodX1 + " t1nump2", demodR + " t1nump1", demodR2 + " t1nump3"}},
        {demodR2 + "," + demodX0 + "," + demodX1, {demodX0 + " t1nump4", demodX1 + " t1nump2", demodR2 + " t1nump3"}},
    };
    // demodR2 sorts after both shown tiles and goes to the end. In the last step demodR leaves,
    // and demodX0 sorts before demodX1 and so comes first; its id is t1nump4 because the parked
    // demodR still holds t1nump1.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.list);
        f.show(step.list);
        EXPECT_EQ(f.tiles(), step.tiles);
    }

}

TEST(NumericalFigureTest, ASimulatedDemodulatorShowsItsRWithUnitAndTheSettingsRoundTrip) {
    SimulatedDataServer server;
    DAQConnection connection("127.0.0.1", server.port(), QO_API_LEVEL_5);
    connection.connect();
    NumericalFixture f(&connection, "dev1001");
    f.show("/dev1001/demods/0/sample.r");
    ASSERT_EQ(f.figure->getPlots().size(), 1u);
    f.render();
    const std::string waveId = f.figure->getPlots().front()->getWaves().front()->getId();
    // The unit comes from the session's unit calculator, which this session lacks: the browser test shows it.
    const std::regex value("<data childid=\"" + waveId + "itxt\" type=\"text_content\">\\+[0-9]+\\.[0-9]{5}</data>");
    std::string answer;
    // Data takes some turns to arrive, so each turn polls into the session's tree, runs a pass and
    // renders. The loop ends at the first answer with a signed value of five decimals, or after 60
    // turns, and the assertion below tells the two apart.
    for (int turn = 0; turn < 60 && !std::regex_search(answer, value); ++turn) {
        connection.poll(0.05, 10, f.session.tree, 0, 1);
        f.session.pass();
        answer = f.render();
    }
    ASSERT_TRUE(std::regex_search(answer, value)) << answer.substr(0, 3000);
    EXPECT_NE(answer.find("<data childid=\"" + waveId + "itxt\" type=\"attribute\">{\"class\":\"num-label\"}"),
              std::string::npos);
    EXPECT_NO_THROW(parseAnswer(answer)) << answer;
    auto& wave = static_cast<impl::SVGWaveNumerical&>(*f.figure->getPlots().front()->getWaves().front());
    EXPECT_GT(wave.getProcessor().value, 0.0);

    // The name has markup characters and an entity without its semicolon. It must be saved and
    // loaded unchanged, and escaped once when rendered, so that &gt becomes &amp;gt.
    f.figure->getPlots().front()->setName("Signal <R> &gt");
    boost::property_tree::ptree saved;
    f.figure->save(saved);
    EXPECT_EQ(saved.get<std::string>("figureName"), "Numerical");
    // The serial is saved as a placeholder, which a load fills in with the serial of the figure
    // that reads it.
    EXPECT_EQ(saved.get<std::string>("signalSelect"), "/${dev}/demods/0/sample.r");
    EXPECT_EQ(saved.get<std::string>("numplots.numplot0.plotAlias"), "Signal <R> &gt");

    NumericalFixture other(&connection, "dev1001");
    other.figure->load(saved, 5);
    other.session.pass();
    EXPECT_EQ(other.session.subscription.getString("/local/t1num/signalselect"), "/dev1001/demods/0/sample.r");
    ASSERT_EQ(other.figure->getPlots().size(), 1u);
    EXPECT_EQ(other.figure->getPlots().front()->getId(), "t1nump0") << "a load counts ids from 0";
    EXPECT_EQ(other.figure->getPlots().front()->getName(), "Signal <R> &gt");
    const std::string named = other.render();
    EXPECT_NE(named.find(">Signal &lt;R&gt; &amp;gt</text>"), std::string::npos) << "the page's name is plain text";
    EXPECT_NO_THROW(parseAnswer(named));
    // Saving the loaded figure must give the same XML text, so a setting that is lost, added or
    // reordered on the way shows up.
    boost::property_tree::ptree again;
    other.figure->save(again);
    std::ostringstream a;
    std::ostringstream b;
    boost::property_tree::write_xml(a, saved);
    boost::property_tree::write_xml(b, again);
    EXPECT_EQ(a.str(), b.str());

    // Without "numplots" the signal text comes back with this device's serial.
    boost::property_tree::ptree old;
    old.put("signalSelect", "/${dev}/demods/0/sample.r,/${dev}/demods/0/sample.theta");
    NumericalFixture third(&connection, "dev1001");
    third.figure->load(old, 5);
    // No pass runs between the load and this read, so the load itself has written the list.
    EXPECT_EQ(third.session.subscription.getString("/local/t1num/signalselect"),
              "/dev1001/demods/0/sample.r,/dev1001/demods/0/sample.theta");

    // A load puts the tiles in the saved order, and the list it writes back keeps them there.
    const std::string r = "/dev1001/demods/0/sample.r";
    const std::string theta = "/dev1001/demods/0/sample.theta";
    f.show(r + "," + theta);
    f.write("/local/t1num/numsort", std::string("1,0"));
    boost::property_tree::ptree sorted;
    f.figure->save(sorted);
    NumericalFixture fourth(&connection, "dev1001");
    fourth.figure->load(sorted, 5);
    // Shows the list exactly as the load wrote it. By path r would come before theta, so theta in
    // front proves that the saved order survived.
    fourth.show(fourth.session.subscription.getString("/local/t1num/signalselect"));
    EXPECT_EQ(fourth.tiles(), (std::vector<std::string>{theta + " t1nump0", r + " t1nump1"}));
}

}  // namespace
}  // namespace kelvor::test
