#pragma once

#include "PlotterFixture.hpp"
#include "base/DownloadBody.hpp"
#include "figure/HTMLMathRow.hpp"
#include "figure/HTMLPlotMath.hpp"
#include "model/CmdParser.hpp"
#include "ui/HTMLObjectSelect.hpp"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace kelvor::test {

// A plotter figure "t1plot" showing one demodulator's R, with its plot math panel "t1plotplotmath" and the
// panel's operation select "t1plotpmathopsel", as the page template places them.
struct PlotMathFixture : PlotterFixture {
    static constexpr const char* kDemod = "/dev1234/demods/0/sample";
    static constexpr const char* kSignal = "/dev1234/demods/0/sample.r";

    PlotMathFixture() {
        panel = std::make_shared<detail::HTMLPlotMath>("t1plotplotmath", "string", "t1plot", session.context.page,
                                                      session.context.instrument);
        figure->addChild(panel);
        operationSelect = std::make_shared<HTMLObjectSelect>("t1plotpmathopsel", "string", "t1plot",
                                                             session.context.page, session.context.instrument,
                                                             ConfigRule{}, std::vector<std::string>{});
        panel->addChild(operationSelect, {"/local/t1plot/math/operationsel"});
        presetSelect = std::make_shared<HTMLObjectSelect>("t1plotpreset", "string", "t1plot", session.context.page,
                                                          session.context.instrument, ConfigRule{},
                                                          std::vector<std::string>{"/local/t1plot/preset"});
        presetSelect->registerId();
        // As the page's template reader ends: the figure finds its panel and attaches it.
        figure->notifyChildrenConstructed();
        show(kSignal);
        // As a session whose preference is the comma: the rows' fields are checked against it.
        session.subscription.set("/local/csvdelimiter", std::string(","));
        updates = std::make_shared<MathListener>(session.context.page);
        updates->listenNumber("/local/t1plot/math/update");
    }

    void passes(int n = 3) {
        for (int i = 0; i < n; ++i) {
            session.pass();
        }
    }

    // What the page does to add a row: selector, operation, then the add button.
    void addRow(int64_t selector, int64_t operation) {
        write("/local/t1plot/math/signalsel", selector);
        write("/local/t1plot/math/operationsel", operation);
        write("/local/t1plot/math/add", int64_t{1});
    }

    void addAll(int64_t selector) {
        write("/local/t1plot/math/signalsel", selector);
        write("/local/t1plot/math/addall", int64_t{1});
    }

    // The page's "clearselected" command with the row ids.
    void removeRows(const std::string& ids) {
        CmdParser command("action=command&id=t1plotplotmath&format=clearselected&data=" + ids);
        panel->action(command);
        passes();
    }

    std::vector<std::string> rowIds() const {
        std::vector<std::string> ids;
        for (const auto& row : panel->getRows()) {
            ids.push_back(row->getId());
        }
        return ids;
    }

    std::string download() {
        DownloadBody out;
        std::string type;
        std::string name;
        panel->downloadData(out, type, name);
        return out.takeBytes();
    }

    // Sample i at 50 ms steps, the newest last.
    void feed(const std::vector<double>& values) {
        std::vector<uint64_t> ticks;
        for (std::size_t i = 0; i < values.size(); ++i) {
            ticks.push_back(1000 + 50 * i);
        }
        session.tree[kDemod] = demodNode(ticks, values);
        plot().onNewData(kDemod);
    }

    std::shared_ptr<detail::HTMLPlotMath> panel;
    std::shared_ptr<HTMLObjectSelect> operationSelect;
    std::shared_ptr<HTMLObjectSelect> presetSelect;
    // Counts the pulses that ask the waves to look at the rows again.
    std::shared_ptr<MathListener> updates;
};

// An answer's fragments parse as XML.
inline boost::property_tree::ptree parseFragments(const std::string& answer) {
    boost::property_tree::ptree parsed;
    std::istringstream in("<answer>" + answer + "</answer>");
    boost::property_tree::read_xml(in, parsed);
    return parsed;
}

}  // namespace kelvor::test
