#pragma once

#include "PlotFixture.hpp"
#include "base/TempFolder.hpp"
#include "model/CmdParser.hpp"
#include "model/LocalParameters.hpp"
#include "model/SignalProps.hpp"
#include "plot/HTMLSignalGrouping.hpp"

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace kelvor::test {

// The least figure "tab1": the three paths its signal grouping control writes, each passed on to its plot
// as a figure does.
class TestFigure : public CallbackRegistrator {
public:
    TestFigure(const PageServices& context, TestPlot* figurePlot)
        : CallbackRegistrator(context), plot(figurePlot) {}

    void init() override {
        createLocalParameter(groupSelect, "/local/tab1/groupselect", std::string(), &TestFigure::onGroupSelect);
        createLocalParameter(signalDelete, "/local/tab1/signaldelete", std::string(), &TestFigure::onSignalDelete);
        createLocalParameter(signalActive, "/local/tab1/signalactive", std::string(), &TestFigure::onSignalActive);
    }

    void onGroupSelect(const std::string& /*path*/) { plot->selectGroup(groupSelect->get()); }

    void onSignalDelete(const std::string& /*path*/) {
        std::vector<PlotSignal> list = plot->getSignals();
        const PathSignalPair gone(signalDelete->get());
        std::erase_if(list, [&](const PlotSignal& s) { return s.pair == gone; });
        plot->setSignals(std::move(list));
    }

    // "signal,flag".
    void onSignalActive(const std::string& /*path*/) {
        const std::string& text = signalActive->get();
        const auto comma = text.rfind(',');
        plot->setSignalActive(text.substr(0, comma), text.substr(comma + 1) == "true");
    }

    std::shared_ptr<LocalParameterString> groupSelect;
    std::shared_ptr<LocalParameterString> signalDelete;
    std::shared_ptr<LocalParameterString> signalActive;

private:
    TestPlot* const plot;
};

// Signals of demodulator nodes carry the "group" property "Demod"; other nodes none.
inline constexpr const char* kGroupRules = R"xml(<?xml version="1.0"?>
<signalProps>
  <branchRule match="/dev[0-9]+/demods/[0-9]+/sample"><display>Demod</display><group>Demod</group></branchRule>
  <defaultNodeRule><display>node</display></defaultNodeRule>
</signalProps>
)xml";

// A plot "tab1p0" of the figure "tab1" with its signal grouping control "tab1signalgroups" on the page.
struct GroupFixture {
    GroupFixture() : plotFixture(800, 400, "tab1p0") {
        std::ofstream(folder.path() / "qoSignalProps.xml") << kGroupRules;
        props = std::make_unique<SignalProps>(folder.path() / "qoSignalProps.xml");
        plotFixture.session.rules.signalProps = OptionalService<SignalProps>(props.get());
        figure = std::make_shared<TestFigure>(context().page, plotFixture.plot.get());
        figure->init();
        control =
            std::make_shared<detail::HTMLSignalGrouping>("tab1signalgroups", "", "tab1", context().page);
        control->addPaths({"/local/tab1/groupselect", "/local/tab1/signaldelete", "/local/tab1/signalactive"});
        control->registerId();
        control->init();
        plot().onChildrenConstructed();
        pass();
    }

    SessionContext& context() { return plotFixture.session.context; }
    TestPlot& plot() { return *plotFixture.plot; }
    SignalGroupList& groups() { return *plot().getGroups(); }
    void pass() { plotFixture.session.pass(); }

    // A command of the page, then the update pass that delivers what it wrote.
    void command(const std::string& word, std::vector<std::string> data) {
        CmdParser parsed("command", control->getId(), word);
        parsed.data = std::move(data);
        control->action(parsed);
        pass();
    }

    // The control's render: the tree fragment, or empty.
    std::string renderTree() { return PlotFixture::renderPass(*control); }

    // "name: signal signal | name: ..." in list order, the selected group marked with "*".
    std::string layout() {
        std::string text;
        if (!plot().getGroups()) {
            return text;
        }
        for (const SignalGroup& group : groups()) {
            text += (text.empty() ? "" : " | ") + group.getName() + (group.isSelected() ? "*" : "") + ":";
            for (const PlotSignal& signal : group.getSignals()) {
                text += " " + signal.pair.toString();
            }
        }
        return text;
    }

    TempFolder folder;
    PlotFixture plotFixture;
    std::unique_ptr<SignalProps> props;
    std::shared_ptr<TestFigure> figure;
    std::shared_ptr<detail::HTMLSignalGrouping> control;
};

}  // namespace kelvor::test
