/*
 * Checks that rendering only the changed elements gives the same answers as visiting the whole
 * tree. Two device pages are built from one layout against one simulated server, and each step of
 * a list changes both in the same way. One page then answers normally, while the other first has
 * every element made due. The steps build on each other, from the first full page through tab and
 * row changes to a last turn that must answer nothing.
 */
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "daq/DAQConnection.hpp"
#include "figure/PlotterFixture.hpp"
#include "model/SignalProps.hpp"
#include "node/Data.hpp"
#include "session/SessionDialogSetup.hpp"
#include "support/CheckoutPaths.hpp"
#include "support/SimulatedDataServer.hpp"
#include "ui/HTMLColumn.hpp"
#include "ui/HTMLRow.hpp"
#include "ui/HTMLTab.hpp"
#include "ui/LayoutTestSession.hpp"

namespace kelvor::test {
namespace {

const std::filesystem::path kShippedResources = sourceDir() / "resources";
// Used for the simulated device as well as for the node paths, which have to agree.
const std::string kSerial = "dev4711";

// Every element that a pass can reach is due, so that the pass walks the whole tree as every pass did
// before passes followed the changed elements.
void makeEveryElementDue(HTMLObjectBase& element) {
    // Asks for a visit and does not mark a change, so an unchanged element is reached but should
    // still add nothing to the answer.
    element.requestVisit();
    for (const auto& child : element.getChildren()) {
        makeEveryElementDue(*child);
    }
}

// Runs inside the initialiser of DevicePage's session, so the connection is open and the readings
// are there before the session is built.
DeviceReadings connectAndRead(DAQConnection& connection) {
    connection.connect();
    return readDeviceReadings(connection, kSerial);
}

// A device page of the instrument, from the shipped templates and with the session's figures.
struct DevicePage {
    DevicePage(uint16_t port, const boost::property_tree::ptree& layout)
        : connection("127.0.0.1", port, QO_API_LEVEL_5),
          session("", connectAndRead(connection), kShippedResources, &connection),
          props(kShippedResources / "qoSignalProps.xml") {
        // Set in the body because props is declared after session and does not exist yet while the
        // session is constructed.
        session.rules.signalProps = OptionalService<SignalProps>(&props);
        root = std::make_shared<detail::HTMLColumn>("mainframe", "root", "", session.context);
        root->registerId();
        root->resize(1280, 900);
        column = std::make_shared<detail::HTMLColumn>("c0", "column", "mainframe", session.context);
        root->addChild(column);
        column->load(layout, 5);
    }

    // One turn of the session: the queued commands, the update pass and the answer's fragments.
    std::string answer(bool wholeWalk) {
        // The order matters: commands first, so that the update pass sees their effect, and
        // rendering last, so that the answer holds both.
        session.runQueue();
        session.pass();
        if (wholeWalk) {
            // Done after the pass, so that elements the pass has just added are made due as well.
            makeEveryElementDue(*root);
        }
        ResponseChunkList chunks(true);
        root->renderIfChanged(chunks.addChunk(), chunks);
        return numberGroupsInOrder(renderedText(chunks));
    }

    // Signal groups take their event numbers from one counter of the process, which the two copies share:
    // each copy's groups are numbered in the order they appear.
    std::string numberGroupsInOrder(const std::string& text) {
        // Only the second group, the number after the g, is replaced; the plot's part of the name
        // stays in the text. For a first answer, "plotp0g17 plotp0g19 plotp0g17" becomes
        // "plotp0g#0 plotp0g#1 plotp0g#0".
        static const std::regex groupEvent(R"((plotp\d+g)(\d+))");
        std::string renumbered;
        auto copied = text.cbegin();
        for (std::sregex_iterator at(text.begin(), text.end(), groupEvent), end; at != end; ++at) {
            renumbered.append(copied, (*at)[2].first);
            // A number seen before keeps its entry, and a new one gets the map's size before it is
            // added: 0, then 1, then 2. The map lives as long as the page, so a group keeps its
            // number from one answer to the next.
            const auto [entry, added] = groupNumbers.try_emplace((*at)[2].str(), groupNumbers.size());
            renumbered += "#" + std::to_string(entry->second);
            copied = (*at)[2].second;
        }
        // The rest after the last match, or the whole text if there was none.
        renumbered.append(copied, text.cend());
        return renumbered;
    }

    // The index must be below the number of rows, as nothing checks it. It is a place and not an
    // identity: closing or adding a row can shift what it means.
    std::shared_ptr<detail::HTMLRow> row(std::size_t at) const {
        auto rows = column->getChildren().begin();
        std::advance(rows, at);
        return std::dynamic_pointer_cast<detail::HTMLRow>(*rows);
    }
    // Gives the first match in row order, then tab order, so with two tabs of one template the
    // later one is not found. With no match the test is marked failed and the id is empty.
    std::string tabOf(const std::string& templateName) const {
        for (const auto& rowElement : column->getChildren()) {
            for (const auto& tabId : std::dynamic_pointer_cast<detail::HTMLRow>(rowElement)->getTabOrder()) {
                if (std::dynamic_pointer_cast<HTMLTab>(session.ids.get(tabId))->getTemplateName() == templateName) {
                    return tabId;
                }
            }
        }
        ADD_FAILURE() << "no tab of " << templateName;
        return {};
    }
    // Acts on the element at once and not through the session's queue, so the change is in place
    // before the next answer starts.
    void run(const std::string& elementId, const std::string& format, std::vector<std::string> data) {
        CmdParser parsed = command(elementId, format, std::move(data));
        session.ids.get(elementId)->action(parsed);
    }
    template <class Node>
    void report(const std::string& node, boost::shared_ptr<Node> data) {
        // Each report gets a later time than the page's last one, so that a second value on the
        // same node is newer than the first. Both pages take the same steps and therefore use the
        // same times.
        data->setLastChunkTimestamp(++timestamp);
        session.tree["/" + kSerial + node] = data;
    }
    // 200 samples of demodulator 0, 1 ms apart from the given tick on, rising to the given value.
    void reportSamples(uint64_t firstTick, double top) {
        // The n-th value is top * (n + 1) / 200: for a top of 5.0 the first is 0.025 and the last
        // 5.0. Ticks 1 to 200 followed by a call from tick 201 make one unbroken series.
        std::vector<uint64_t> ticks;
        std::vector<double> values;
        for (uint64_t n = 0; n < 200; ++n) {
            ticks.push_back(firstTick + n);
            values.push_back(top * static_cast<double>(n + 1) / 200.0);
        }
        session.tree["/" + kSerial + "/demods/0/sample"] = demodNode(ticks, values);
    }
    void reportDouble(const std::string& node, double value) {
        report(node, boost::make_shared<qoData<CoreDouble>>(1, CoreDouble{1, value}));
    }
    void reportInteger(const std::string& node, int64_t value) {
        report(node, boost::make_shared<qoData<CoreInteger>>(1, CoreInteger{1, value}));
    }

    // Must stay declared before session, whose initialiser connects it and reads from it.
    DAQConnection connection;
    LayoutTestSession session;
    SignalProps props;
    std::shared_ptr<detail::HTMLColumn> root;
    std::shared_ptr<detail::HTMLColumn> column;
    int64_t timestamp = 0;
    // Kept per page, so each copy counts its groups from 0 whatever the shared counter gave them.
    std::map<std::string, std::size_t> groupNumbers;
};

// Two copies of the page go through the same changes: one answers as the server does, the other walks
// every element in each pass; their answers agree byte for byte.
TEST(ChangedElementsRender, AnswersMatchAWalkOfTheWholeTreeThroughAPagesLife) {
    registerSessionElementClasses();
    SimulatedDataServer server({"--device", "KX2LI@" + kSerial});
    // The factory layout's tabs that need no measurement module, in two rows.
    std::istringstream layoutText(
        "<column><rows>"
        "<row><row_height>0</row_height><tabs><tab html-name=\"tab-demods.html\"><pages/></tab>"
        "<tab html-name=\"tab-oscs.html\"><pages/></tab><tab html-name=\"tab-lockin.html\"><pages/></tab>"
        "</tabs></row>"
        "<row><row_height>0</row_height><tabs><tab html-name=\"tab-inputs.html\"><pages/></tab>"
        "<tab html-name=\"tab-outputs.html\"><pages/></tab><tab html-name=\"tab-auxouts.html\"><pages/></tab>"
        "<tab html-name=\"tab-plotter.html\"><pages/></tab></tabs></row>"
        "</rows></column>");
    boost::property_tree::ptree layoutTree;
    boost::property_tree::read_xml(layoutText, layoutTree, boost::property_tree::xml_parser::trim_whitespace);
    const auto& layout = layoutTree.get_child("column");
    DevicePage changed(server.port(), layout);
    DevicePage walked(server.port(), layout);

    // A step without a value in answers is only compared between the two pages; whether it
    // produces fragments is left open.
    struct Step {
        const char* what;
        std::function<void(DevicePage&)> change;
        // Whether the answer holds fragments, where the step decides it.
        std::optional<bool> answers;
    };
    // Written by the step that adds the second Plotter and read by the one that closes it. The
    // walked page writes last and both pages close by that id, so both must have given the new tab
    // the same id.
    std::string secondPlotter;
    const std::vector<Step> steps = {
        {"the first answer: the whole page", [](DevicePage&) {}, true},
        {"the next turn", [](DevicePage&) {}, std::nullopt},
        {"an oscillator's frequency", [](DevicePage& page) { page.reportDouble("/oscs/0/freq", 1.25e6); },
         std::nullopt},
        {"two values of one demodulator",
         [](DevicePage& page) {
             page.reportInteger("/demods/0/enable", 1);
             page.reportInteger("/demods/0/order", 4);
         },
         true},
        {"the Plotter shown in its row",
         [](DevicePage& page) { page.run(page.row(1)->getId(), "tabselect", {page.tabOf("tab-plotter.html")}); },
         true},
        {"the Plotter's next turn", [](DevicePage&) {}, std::nullopt},
        {"samples for the Plotter", [](DevicePage& page) { page.reportSamples(1, 0.1); }, true},
        {"larger samples for the Plotter", [](DevicePage& page) { page.reportSamples(201, 5.0); }, true},
        {"the Plotter's next turn", [](DevicePage&) {}, std::nullopt},
        {"a value on a tab hidden behind the Plotter",
         [](DevicePage& page) { page.reportDouble("/sigins/0/range", 0.3); }, std::nullopt},
        {"the hidden tab shown again",
         [](DevicePage& page) { page.run(page.row(1)->getId(), "tabselect", {page.tabOf("tab-inputs.html")}); },
         true},
        {"another side page of the demodulators",
         [](DevicePage& page) {
             // The tab is selected first, so that the page chosen below belongs to a tab that is
             // shown.
             const std::string tabId = page.tabOf("tab-demods.html");
             page.run(page.row(0)->getId(), "tabselect", {tabId});
             const auto tab = std::dynamic_pointer_cast<HTMLTab>(page.session.ids.get(tabId));
             // A failure here leaves only this lambda; the loop goes on with the other page and
             // the later steps.
             ASSERT_GT(tab->getPageCount(), 1u);
             page.session.subscription.set(tab->pageTabSelPath(), int64_t{2});
         },
         true},
        {"a second Plotter added",
         [&](DevicePage& page) {
             page.run(page.row(0)->getId(), "tabadd", {"tab-plotter.html", "0"});
             // The tab was asked for at place 0, so the new one is at the front of the row's
             // order.
             secondPlotter = page.row(0)->getTabOrder().front();
         },
         true},
        {"values while the new Plotter is shown",
         [](DevicePage& page) {
             page.reportDouble("/oscs/0/freq", 2.5e6);
             page.reportDouble("/sigins/0/range", 1.0);
         },
         std::nullopt},
        {"the second Plotter closed", [&](DevicePage& page) { page.run(page.row(0)->getId(), "tabclose", {secondPlotter}); },
         true},
        {"a value after the close", [](DevicePage& page) { page.reportDouble("/oscs/0/freq", 3e6); },
         std::nullopt},
        {"a tab moved to the other row",
         [](DevicePage& page) {
             // Sent to the column because two rows take part: the tab leaves the second row for
             // the first. It therefore survives the later step that closes the second row.
             page.run("c0", "tabmoveandsort",
                      {page.row(1)->getId(), page.row(0)->getId(), page.tabOf("tab-outputs.html"), "0"});
         },
         true},
        {"a row grown", [](DevicePage& page) { page.run(page.row(0)->getId(), "rowresize", {"40"}); }, true},
        {"a row closed with its tabs", [](DevicePage& page) { page.run("c0", "rowclose", {page.row(1)->getId()}); },
         true},
        {"a value of a closed row's tab", [](DevicePage& page) { page.reportDouble("/sigins/0/range", 0.01); },
         std::nullopt},
        {"the whole page again", [](DevicePage& page) { page.root->markChanged(); }, true},
        {"nothing changed at the end", [](DevicePage&) {}, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Both pages are changed before either answers, so they go into the comparison in the same
        // state.
        step.change(changed);
        step.change(walked);
        const std::string answer = changed.answer(false);
        EXPECT_EQ(answer, walked.answer(true));
        if (step.answers) {
            // Two empty answers would also be equal, so this catches a change that neither page
            // sent. The message is cut to 2000 characters because an answer can hold the whole
            // page.
            EXPECT_EQ(!answer.empty(), *step.answers) << answer.substr(0, 2000);
        }
    }
}

}  // namespace
}  // namespace kelvor::test
