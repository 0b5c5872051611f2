// The figure base: layout beside the control panel, the control-tab selection in the settings, the plot
// hooks without a plot, the Run and Single buttons; and the text helpers the figures share.
#include "figure/FigureText.hpp"
#include "figure/HTMLFigureBase.hpp"
#include "model/LocalParameters.hpp"
#include "ui/ResponseChunk.hpp"
#include "ui/UiTestSession.hpp"

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

namespace kelvor::test {
namespace {

// The smallest concrete figure: render() is empty, so whatever the tests observe comes from
// HTMLFigureBase itself.
class BareFigure : public HTMLFigureBase {
public:
    BareFigure(const std::string& figureId, SessionContext& context)
        : HTMLFigureBase("Bare", figureId, "string", "", context.page, context.instrument) {}
    void render(ResponseChunk& /*chunk*/, ResponseChunkList& /*chunks*/) override {}
};

// Run and Single as the recording figures bind them; `syncs` counts what the module would be told.
class RunButtonsFigure : public HTMLFigureBase {
public:
    RunButtonsFigure(const std::string& figureId, SessionContext& context)
        : HTMLFigureBase("Runs", figureId, "string", "", context.page, context.instrument) {}
    void init() override {
        HTMLFigureBase::init();
        // Both buttons share one callback, which gets the changed path to tell them apart. The two
        // pointers are filled here, so onChangeRun() and finishRecording(), which dereference
        // them, need init() to have run.
        createLocalParameter(run, "/local/" + getId() + "/run", false, &RunButtonsFigure::onChangeRun);
        createLocalParameter(single, "/local/" + getId() + "/single", false, &RunButtonsFigure::onChangeRun);
    }
    void render(ResponseChunk& /*chunk*/, ResponseChunkList& /*chunks*/) override {}
    void syncRunState() override { ++syncs; }
    // Stands in for a recording that ends by itself. It passes both buttons, so the caller need
    // not know which of them is down.
    void finishRecording() { releaseRunButtons(*run, *single); }
    int syncs = 0;

private:
    void onChangeRun(const std::string& changedPath) { followRunButtons(changedPath, *run, *single); }
    std::shared_ptr<LocalParameterBool> run;
    std::shared_ptr<LocalParameterBool> single;
};

// A child without content, there to receive the width and height that the figure hands down in
// resize().
class SizedChild : public HTMLObjectBase {
public:
    using HTMLObjectBase::HTMLObjectBase;
    void render(ResponseChunk& /*chunk*/, ResponseChunkList& /*chunks*/) override {}
};

TEST(FigureBaseTest, ChildrenGetTheFigureLessItsControlPanel) {
    UiTestSession session;
    auto figure = std::make_shared<BareFigure>("f", session.context);
    auto child = std::make_shared<SizedChild>("fc", "string", "f", session.context.page);
    figure->addChild(child);
    figure->resize(1000, 420);
    // Of the width of 1000, 306 stays with the control panel and 694 goes to the child; the height
    // of 420 is passed on whole.
    EXPECT_EQ(child->width, 694);
    EXPECT_EQ(child->height, 420);
}

TEST(FigureBaseTest, ControlTabSelectionSavesAndLoadsOnlyOnceBound) {
    UiTestSession session;
    auto unbound = std::make_shared<BareFigure>("f0", session.context);
    boost::property_tree::ptree early;
    // Without init() there is no bound tab parameter: save() still writes the figure's name but
    // leaves the key out, and load() has to accept such a tree.
    unbound->save(early);
    EXPECT_EQ(early.get<std::string>("figureName"), "Bare");
    EXPECT_FALSE(early.get_optional<int64_t>("ctrltabsel"));
    unbound->load(early, 5);

    auto figure = std::make_shared<BareFigure>("f1", session.context);
    figure->registerId();
    figure->init();
    session.subscription.set("/local/f1/ctrltabsel", int64_t{2});
    // The written value reaches the figure during the pass; save() below reads the figure's state.
    session.pass();
    boost::property_tree::ptree saved;
    figure->save(saved);
    EXPECT_EQ(saved.get<int64_t>("ctrltabsel"), 2);

    // A file without the key keeps the selection, and the page hears it again.
    session.subscription.set("/local/f1/ctrltabsel", int64_t{0});
    // No pass runs after the 0 is written, so the figure still holds 2. Loading a tree without the
    // key writes that 2 back over the 0.
    figure->load(boost::property_tree::ptree{}, 5);
    EXPECT_EQ(session.subscription.getInt("/local/f1/ctrltabsel"), 2);
    saved.put("ctrltabsel", 3);
    figure->load(saved, 5);
    EXPECT_EQ(session.subscription.getInt("/local/f1/ctrltabsel"), 3);
}

TEST(FigureBaseTest, HooksWithoutAPlotChangeNothing) {
    UiTestSession session;
    auto figure = std::make_shared<BareFigure>("f", session.context);
    EXPECT_EQ(figure->getPlot(), nullptr);
    // With getPlot() null the zoom has nothing to act on and must simply return. start() and
    // stop() still switch the running state, which does not depend on a plot.
    figure->zoomPlot(3.0, 100.0);
    figure->start();
    EXPECT_TRUE(figure->isRunning());
    figure->stop();
    EXPECT_FALSE(figure->isRunning());
}

TEST(FigureBaseTest, RunAndSingleStartStopAndHandTheRunOver) {
    UiTestSession session;
    auto figure = std::make_shared<RunButtonsFigure>("r", session.context);
    figure->registerId();
    figure->init();
    struct Press {
        // The button and its new state are the input of a step; the fields after them are what is
        // expected once the pass has run.
        const char* button;
        bool down;
        bool running, run, single;
        // A running total, not the count of one step: it grows with each press and stays the same
        // on a release, hence 1, 2, 3, 3, 4, 4.
        int syncs;
    };
    // Each press follows the one before it.
    for (const Press& p : std::vector<Press>{{"run", true, true, true, false, 1},
                                             {"single", true, true, false, true, 2},
                                             {"run", true, true, true, false, 3},
                                             {"run", false, false, false, false, 3},
                                             {"single", true, true, false, true, 4},
                                             {"single", false, false, false, false, 4}}) {
        SCOPED_TRACE(std::string(p.button) + (p.down ? " pressed" : " released"));
        // Pressing one button while the other is down hands the run over. In the second step
        // single goes to 1, run falls back to 0, the figure keeps running and syncs rises from 1
        // to 2.
        session.subscription.set(std::string("/local/r/") + p.button, int64_t{p.down ? 1 : 0});
        session.pass();
        EXPECT_EQ(figure->isRunning(), p.running);
        EXPECT_EQ(session.subscription.getInt("/local/r/run"), p.run ? 1 : 0);
        EXPECT_EQ(session.subscription.getInt("/local/r/single"), p.single ? 1 : 0);
        EXPECT_EQ(figure->syncs, p.syncs);
    }

    // A recording that ends by itself lets go of the button that started it.
    session.subscription.set("/local/r/single", int64_t{1});
    session.pass();
    ASSERT_TRUE(figure->isRunning());
    figure->finishRecording();
    // The button's value is checked after another pass, so a change handler set off by the release
    // has also run and must not start the figure again.
    session.pass();
    EXPECT_FALSE(figure->isRunning());
    EXPECT_EQ(session.subscription.getInt("/local/r/single"), 0);
}

TEST(FigureTextTest, SplitsListsAndReadsPathLevels) {
    struct Split {
        std::string text;
        std::set<std::string> pieces;
    };
    // Empty text gives no piece at all, and neighbouring commas count as one, so "a,,b" has no
    // empty piece. A comma at either end does give an empty one.
    for (const Split& c : std::vector<Split>{{"", {}},
                                              {"b,a", {"a", "b"}},
                                              {"a,,b", {"a", "b"}},
                                              {",a", {"", "a"}},
                                              {"a,", {"", "a"}}}) {
        SCOPED_TRACE(c.text);
        // The set starts with a leftover entry to show that splitToSet() replaces its content
        // instead of adding to it.
        std::set<std::string> out{"stale"};
        splitToSet(c.text, ",", out);
        EXPECT_EQ(out, c.pieces);
    }
    EXPECT_EQ(getPathLevelAfter("/dev1234/demods/_channel_/sample.X", "dev1234"), "demods");
    // Repeated slashes count as one separator, so the level after the device is still "imps". When
    // nothing follows the device, or the path names another device, the result is empty.
    EXPECT_EQ(getPathLevelAfter("//dev1234//imps/0", "dev1234"), "imps");
    EXPECT_EQ(getPathLevelAfter("/dev1234", "dev1234"), "");
    EXPECT_EQ(getPathLevelAfter("/dev9/demods/0", "dev1234"), "");
}

}  // namespace
}  // namespace kelvor::test
