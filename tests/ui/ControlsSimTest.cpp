#include "ControlTestSupport.hpp"
#include "daq/DAQConnection.hpp"
#include "model/CmdParser.hpp"
#include "support/SimulatedDataServer.hpp"
#include "ui/HTMLObjectEdit.hpp"
#include "ui/HTMLObjectSelect.hpp"

#include <gtest/gtest.h>

namespace kelvor::test {
namespace {

// A page of controls on instrument paths of the simulator, driven as the browser drives it: set
// commands, then update requests (poll, update pass, render) until the instrument's answer shows.
class ControlsSimTest : public testing::Test {
protected:
    ControlsSimTest() { connection.connect(); }

    // The page root's handling of a set command: every path's handler sends the data in the command's
    // format, whatever kind the handler keeps.
    void browserSets(const std::string& query) {
        const CmdParser command(query);
        ASSERT_EQ(command.action, "set");
        for (std::size_t i = 0; i < command.path.size(); ++i) {
            session.subscription.setNode(
                command.path[i], command.data.at(std::min(i, command.data.size() - 1)), command.format);
        }
    }
    // Update requests until the control has sent the text; everything it sent meanwhile.
    std::string updatesUntil(HTMLObjectBase& control, const std::string& expected) {
        std::string sent;
        for (int turn = 0; turn < 200 && sent.find(expected) == std::string::npos; ++turn) {
            connection.poll(0.01, 10, session.tree, 0, 1);
            session.pass();
            sent += renderStep(control);
        }
        return sent;
    }

    SimulatedDataServer server;
    DAQConnection connection{"127.0.0.1", server.port(), QO_API_LEVEL_5};
    UiTestSession session{&connection};
    std::shared_ptr<TestParent> page = std::make_shared<TestParent>(session.context.page);
};

TEST_F(ControlsSimTest, AnEditFieldShowsTheValueTheInstrumentReportsBack) {
    const std::string path = "/dev1001/oscs/0/freq";
    auto edit = std::make_shared<impl::HTMLObjectEdit>("freq", "double", "page", session.context.page,
                                                       session.context.instrument);
    page->addChild(edit, {path});
    EXPECT_NE(updatesUntil(*edit, ">100000<").find("<data childid=\"freq\" type=\"double\">100000</data>"),
              std::string::npos)
        << "the start value";

    browserSets("action=set&path=" + path + "&data=123456.789&format=double");
    EXPECT_NE(updatesUntil(*edit, ">123456.789<").find(">123456.789</data>"), std::string::npos);

    // The instrument clamps what it cannot do: the field shows the instrument's value, not the typed one.
    browserSets("action=set&path=" + path + "&data=1e9&format=double");
    const std::string sent = updatesUntil(*edit, ">50000000<");
    EXPECT_NE(sent.find("<data childid=\"freq\" type=\"double\">50000000</data>"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("1000000000"), std::string::npos) << sent;
}

TEST_F(ControlsSimTest, ASelectShowsTheOptionTheInstrumentReportsBack) {
    const std::string path = "/dev1001/demods/0/oscselect";
    // The numeric field of the same node comes first on the page and makes its handler an integer one.
    auto number = std::make_shared<impl::HTMLObjectEdit>("oscnumber", "int", "page", session.context.page,
                                                         session.context.instrument);
    page->addChild(number, {path});
    ConfigRule rule;
    for (const char* value : {"0", "1", "2", "3"}) {
        rule.options.push_back({value, std::string("Osc ") + value});
    }
    auto select =
        std::make_shared<HTMLObjectSelect>("osc", "int", "page", session.context.page,
                                           session.context.instrument, rule, std::vector<std::string>{path});
    page->addChild(select, {path});
    updatesUntil(*select, "type=\"selectselection\">0<");

    browserSets("action=set&path=" + path + "&data=2&format=int");
    EXPECT_NE(updatesUntil(*select, ">2<").find("<data childid=\"osc\" type=\"selectselection\">2</data>"),
              std::string::npos);

    // A value beyond the instrument's range: the select shows what the instrument kept.
    browserSets("action=set&path=" + path + "&data=7&format=int");
    const std::string sent = updatesUntil(*select, ">3<");
    EXPECT_NE(sent.find("<data childid=\"osc\" type=\"selectselection\">3</data>"), std::string::npos)
        << sent;

    // Options set at run time store their own selection on the instrument.
    SelectOptionList options = select->getOptions();
    options[1]->setSelected(true);
    select->setOptions({options[0], options[1]}, false);
    EXPECT_NE(updatesUntil(*select, ">1<").find("type=\"selectselection\">1</data>"), std::string::npos);
}

TEST_F(ControlsSimTest, ASelectAloneOnAnIntegerNodeShowsTheInstrumentsValue) {
    // Without a numeric control beside it the node's handler keeps text: the integer arrives as text.
    const std::string path = "/dev1001/demods/0/order";
    ConfigRule rule;
    for (const char* value : {"1", "2", "3", "4"}) {
        rule.options.push_back({value, value});
    }
    auto select =
        std::make_shared<HTMLObjectSelect>("order", "int", "page", session.context.page,
                                           session.context.instrument, rule, std::vector<std::string>{path});
    page->addChild(select, {path});
    const std::string sent = updatesUntil(*select, "type=\"selectselection\">3<");
    EXPECT_NE(sent.find("<data childid=\"order\" type=\"selectselection\">3</data>"), std::string::npos)
        << sent;

    // The page sends the choice as an integer, which the text handler writes as one.
    browserSets("action=set&path=" + path + "&data=2&format=int");
    EXPECT_NE(updatesUntil(*select, ">2<").find("type=\"selectselection\">2</data>"), std::string::npos);
    EXPECT_EQ(connection.getInt(path), 2);
}

}  // namespace
}  // namespace kelvor::test
