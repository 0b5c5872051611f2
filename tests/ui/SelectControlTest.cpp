/*
 * Tests how a select control sends its options and selection to the browser and how it writes a
 * selection back to its path. Options from a rule go into the page template, after which just the
 * selection is sent; options set at run time go as a JSON fragment. A test changes a path, runs a
 * pass so the control is told, and then takes the pending fragments with renderStep, which leaves
 * nothing to send a second time. Several expectations therefore depend on an earlier render having
 * emptied the control.
 */
#include "ControlTestSupport.hpp"
#include "daq/DaqTestSupport.hpp"
#include "model/DeviceTestSupport.hpp"
#include "node/Data.hpp"
#include "node/Samples.hpp"
#include "ui/HTMLObjectSelect.hpp"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

namespace kelvor::test {
namespace {

// The options start enabled and unselected, so a flag seen later was set by the test or by the
// control.
SelectOptionList makeOptions(const std::vector<std::string>& values) {
    SelectOptionList options;
    for (const std::string& value : values) {
        options.push_back(std::make_shared<HTMLObjectSelectOption>(value, "label " + value, false, false));
    }
    return options;
}

// The third member of ConfigOption is left at its default, which makes the options enabled ones.
std::vector<ConfigOption> ruleOptions(const std::vector<std::string>& values) {
    std::vector<ConfigOption> options;
    for (const std::string& value : values) {
        options.push_back({value, "label " + value});
    }
    return options;
}

class SelectControlTest : public testing::Test {
protected:
    // Calls init() before adding the control to the parent under the same paths. The parent is a
    // fixture member and the caller gets a shared pointer, so the control outlives the call.
    std::shared_ptr<HTMLObjectSelect> addSelect(const ConfigRule& rule,
                                                const std::vector<std::string>& paths) {
        auto select = std::make_shared<HTMLObjectSelect>("sel", "double", "page", session.context.page,
                                                         session.context.instrument, rule, paths);
        select->init();
        parent->addChild(select, paths);
        return select;
    }
    // The pass is part of the step: without it the control would not yet know the value when it is
    // rendered.
    void setPath(const std::string& path, const std::string& value) {
        session.subscription.set(path, value);
        session.pass();
    }

    // Instrument paths are subscribed through a connection.
    FakeConnection fake;
    // Members are built in this order: the session takes the connection from the fake above, and
    // the parent below takes the page from the session.
    UiTestSession session{fake.connection.get()};
    std::shared_ptr<TestParent> parent = std::make_shared<TestParent>(session.context.page);
};

TEST_F(SelectControlTest, RuleOptionsGoIntoTheTemplateAndOnlyTheSelectionIsSent) {
    ConfigRule rule;
    rule.options = {{"1", "Osc \"A\" & B"}, {"2", "Osc 2", true}};
    auto select = addSelect(rule, {"/local/osc"});
    setPath("/local/osc", "2");

    // The template brings an option of its own and a foreign element. The old option is replaced,
    // the foreign element stays, and the rule's options are appended after it.
    auto page = parseXml(R"(<select id="sel" readonly="false"><option value="9">old</option><b/></select>)");
    select->processTemplateElement(page.get_child("select"));
    EXPECT_EQ(
        writeXml(page),
        "<select id=\"sel\" readonly=\"false\"><b/><option value=\"1\">Osc &quot;A&quot; &amp; B</option>"
        "<option value=\"2\" disabled=\"true\">Osc 2</option></select>");
    // The options are already in the page, so the selection goes as its bare value "2" without an
    // option list.
    EXPECT_EQ(renderStep(*select),
              "<data childid=\"sel\" type=\"selectselection\">2</data>\n"
              "<data childid=\"sel\" type=\"readonly\">1</data>\n"
              "<data childid=\"sel\" type=\"attribute\">{\"hidden\": \"\"}</data>\n");
    EXPECT_EQ(renderStep(*select), "");

    // The selection text is XML content: a value from the page cannot open markup.
    setPath("/local/osc", "<b>");
    EXPECT_EQ(renderStep(*select), "<data childid=\"sel\" type=\"selectselection\">&lt;b&gt;</data>\n");
}

TEST_F(SelectControlTest, FewerThanTwoOptionsDisableTheTemplateSelect) {
    struct Case {
        std::vector<std::string> values;
        bool disabled;
    };
    for (const Case& c : {Case{{"1"}, true}, Case{{"1", "2"}, false}}) {
        SCOPED_TRACE(c.values.size());
        ConfigRule rule;
        rule.options = ruleOptions(c.values);
        // Built directly and not added to a parent, since the template step is the one thing
        // examined here.
        HTMLObjectSelect select("sel", "string", "page", session.context.page, session.context.instrument,
                                rule, {"/local/x"});
        auto page = parseXml(R"(<select disabled="false"/>)");
        // Leaves an attribute node that exists but is empty, so a "disabled" found afterwards was
        // written by the control.
        page.get_child("select").get_child("<xmlattr>").erase("disabled");
        select.processTemplateElement(page.get_child("select"));
        // With one option there is nothing to choose and the attribute becomes "1". With two it is
        // not written at all, for which "absent" stands.
        EXPECT_EQ(page.get_optional<std::string>("select.<xmlattr>.disabled").value_or("absent"),
                  c.disabled ? "1" : "absent");
    }
}

TEST_F(SelectControlTest, RunTimeOptionsGoAsJsonWithTheSelectionOfThePath) {
    auto select = addSelect(ConfigRule{}, {"/local/demods"});
    SelectOptionList options = makeOptions({"1", "2", "3", "4", "5"});
    options[2] = std::make_shared<HTMLObjectSelectOption>("3", "label 3", true, false);
    // Quotes, a backslash and angle brackets have to pass two readers, first the XML parser and
    // then the JSON reader.
    options[3]->setLabel("say \"hi\" \\ <now>");
    // Set before the path has its value, so the selection comes from the later "2,5": options 2
    // and 5 are marked and the other three are not.
    select->setOptions(options, false);
    setPath("/local/demods", "2,5");

    const std::string fragments = renderStep(*select);
    EXPECT_EQ(fragments,
              "<data childid=\"sel\" type=\"selectoptions\">{\"options\":["
              "{\"1\":{\"label\":\"label 1\",\"selected\":0}},"
              "{\"2\":{\"label\":\"label 2\",\"selected\":1}},"
              "{\"3\":{\"label\":\"label 3\",\"selected\":0,\"disabled\":true}},"
              "{\"4\":{\"label\":\"say \\&#0034;hi\\&#0034; \\\\ &lt;now&gt;\",\"selected\":0}},"
              "{\"5\":{\"label\":\"label 5\",\"selected\":1}}]}\n</data>\n"
              "<data childid=\"sel\" type=\"readonly\">0</data>\n"
              "<data childid=\"sel\" type=\"attribute\">{\"hidden\": \"\"}</data>\n");
    // The control keeps the same option objects, so the flags it sets can be seen through the
    // test's own list.
    EXPECT_TRUE(options[1]->isSelected());
    EXPECT_FALSE(options[0]->isSelected());
    // What the browser's XML parser and JSON reader make of it.
    EXPECT_EQ(decodeJsonFragments(fragments),
              "sel {\"options\": [{\"1\": {\"label\": \"label 1\", \"selected\": 0}}, "
              "{\"2\": {\"label\": \"label 2\", \"selected\": 1}}, "
              "{\"3\": {\"disabled\": true, \"label\": \"label 3\", \"selected\": 0}}, "
              "{\"4\": {\"label\": \"say \\\"hi\\\" \\\\ <now>\", \"selected\": 0}}, "
              "{\"5\": {\"label\": \"label 5\", \"selected\": 1}}]}\n");
}

TEST_F(SelectControlTest, NewOptionsKeepWhatIsStillOffered) {
    struct Case {
        const char* name;
        bool multiple;
        std::string before;
        std::vector<std::string> offered;
        bool reselect;
        // Values of the options flagged as selected before the call; filled in the one case that
        // stores the flags.
        std::vector<std::string> selectedFlags;
        std::string after;
        // Whether the path is written, which shows as a fragment after the pass.
        bool written;
    };
    // In "1,,7,3" with 1 and 3 offered, the empty part and 7 drop out and "1,3" remains. In "1,,7"
    // with 1 and the empty value offered, 7 alone drops and the result is "1,". A single select
    // that loses 7 gets "0", even though 0 is not offered, whereas a multiple one with nothing
    // left keeps 7.
    const std::vector<Case> cases = {
        {"single select loses its value", false, "7", {"1", "2"}, true, {}, "0", true},
        {"multiple select keeps its value", true, "7", {"1", "2"}, true, {}, "7", false},
        {"value still offered", false, "2", {"1", "2"}, true, {}, "2", false},
        {"parts no longer offered drop out", true, "1,,7,3", {"1", "3"}, true, {}, "1,3", true},
        {"an empty option value survives", true, "1,,7", {"1", ""}, true, {}, "1,", true},
        {"no options at all", false, "7", {}, true, {}, "7", false},
        {"no reselect and nothing selected", false, "7", {"1", "2"}, false, {}, "7", false},
        {"no reselect stores the options' flags", true, "7", {"1", "2", "3"}, false, {"1", "3"}, "1,3", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A session per case, so no value or pending write carries over from the case before.
        UiTestSession own;
        auto page = std::make_shared<TestParent>(own.context.page);
        ConfigRule rule;
        rule.multiple = c.multiple;
        auto select = std::make_shared<HTMLObjectSelect>("sel", "string", "page", own.context.page,
                                                         own.context.instrument, rule,
                                                         std::vector<std::string>{"/local/sel"});
        page->addChild(select, {"/local/sel"});
        own.subscription.set("/local/sel", c.before);
        own.pass();
        // Sends what the start value marked, so the empty render after setOptions says something
        // about that call.
        renderStep(*select);

        SelectOptionList options = makeOptions(c.offered);
        for (const std::string& value : c.selectedFlags) {
            // The offered values count up from 1, so value 3 is found at index 2.
            options[static_cast<std::size_t>(std::stoi(value) - 1)]->setSelected(true);
        }
        select->setOptions(options, c.reselect);
        EXPECT_EQ(select->getOptions(), options);
        EXPECT_EQ(renderStep(*select), "") << "setOptions marks nothing changed";
        own.pass();
        EXPECT_EQ(own.subscription.getString("/local/sel"), c.after);
        // A write comes back through the subscription and sends the new selection.
        EXPECT_EQ(!renderStep(*select).empty(), c.written);
    }
}

// Another program's value of an instrument node that no option stands for: the browser would show the
// first option, and new options would replace the value by "0".
TEST_F(SelectControlTest, AnInstrumentsValueThatNoOptionStandsForStaysAndShowsAsOther) {
    const std::string node = "/dev1/auxouts/0/demodselect";
    int64_t timestamp = 0;
    // The timestamp rises with each report, because a pass takes node data as new only when it is
    // later than before.
    const auto report = [&](int64_t value) {
        auto data = boost::make_shared<qoData<CoreInteger>>(1, CoreInteger{1, value});
        data->setLastChunkTimestamp(++timestamp);
        session.tree[node] = data;
        session.pass();
    };
    auto select = addSelect(ConfigRule{}, {node});
    report(6);
    // Reselecting with 6 not offered would turn a local path of a single select into "0". For an
    // instrument node the value must stay, as the next check shows.
    select->setOptions(makeOptions({"0", "1"}), true);
    session.pass();
    EXPECT_EQ(session.subscription.getString(node), "6");
    const std::string fragments = renderStep(*select);
    // The extra entry follows the offered ones and is selected but disabled: the browser can show
    // the value 6 without letting the user pick it.
    EXPECT_NE(fragments.find("{\"1\":{\"label\":\"label 1\",\"selected\":0}},"
                             "{\"6\":{\"label\":\"Other\",\"selected\":1,\"disabled\":true}}]}"),
              std::string::npos)
        << fragments;
    // Once the value is among the offered ones, the extra entry disappears again.
    report(1);
    EXPECT_EQ(renderStep(*select).find("Other"), std::string::npos) << "an offered value is its option";
}

TEST_F(SelectControlTest, ParametricOptionsComeFromTheDeviceAndGoAsJson) {
    DetectedDevice kx2{readingsOf("KX2LI", "", units("demods", 4))};
    // The device must be in the session before the control is created, since the options are built
    // from it.
    session.device = kx2.device;
    ConfigRule rule;
    rule.parametricOptions = "demodselect";
    rule.options = ruleOptions({"from", "rule"});
    auto select = addSelect(rule, {"/local/demod"});
    const SelectOptionList expected = kx2.device.createDemodSelectOptions();
    // Guards the calls of front() and back() below, which need a list that is not empty.
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(select->getOptions().size(), expected.size());
    EXPECT_EQ(select->getOptions().front()->getValue(), expected.front()->getValue());
    // Options from the rule decide the template mode; the device's replace them.
    auto page = parseXml("<select/>");
    select->processTemplateElement(page.get_child("select"));
    // The count matches the device's options alone, so neither of the two rule options was added
    // to them.
    EXPECT_EQ(page.get_child("select").count("option"), expected.size());

    HTMLObjectSelect withoutPath("other", "string", "page", session.context.page, session.context.instrument,
                                 rule, {});
    // Without a path there are no parametric options, and the rule's own do not step in for them.
    EXPECT_TRUE(withoutPath.getOptions().empty());

    // The rule names what the numbers count.
    rule.parametricLabel = "Demod ";
    const HTMLObjectSelect labelled("labelled", "string", "page", session.context.page,
                                    session.context.instrument, rule, {"/local/demod"});
    ASSERT_EQ(labelled.getOptions().size(), expected.size());
    // The label is the rule's text followed by a running number from 1 up to the number of
    // options.
    EXPECT_EQ(labelled.getOptions().front()->getLabel(), "Demod 1");
    EXPECT_EQ(labelled.getOptions().back()->getLabel(), "Demod " + std::to_string(expected.size()));
}

TEST_F(SelectControlTest, FindOptionGivesTheFirstOfThatValue) {
    ConfigRule rule;
    rule.options = ruleOptions({"a", "b", "b"});
    HTMLObjectSelect select("sel", "string", "page", session.context.page, session.context.instrument, rule,
                            {});
    // Compares pointers, so the first "b" at index 1 is told apart from its twin at index 2. A
    // value without an option gives null.
    EXPECT_EQ(select.findOption("b"), select.getOptions()[1]);
    EXPECT_EQ(select.findOption("c"), nullptr);
}

TEST_F(SelectControlTest, WithoutPathsNothingIsSent) {
    ConfigRule rule;
    rule.options = ruleOptions({"1", "2"});
    auto select = addSelect(rule, {});
    // Both calls would leave something to send on a control that has a path.
    select->setReadOnly(true);
    select->markChanged();
    EXPECT_EQ(renderStep(*select), "");
    // With no path to write to, the call has to return without raising.
    select->storeSelection();
}

TEST_F(SelectControlTest, StateIsSentOnChangeAndAgainInsideAnEnclosingFragment) {
    auto select = addSelect(ConfigRule{}, {"/local/sel"});
    setPath("/local/sel", "x");
    // Sends the start state, flags included, so the comparisons below begin from what the browser
    // already knows.
    renderStep(*select);

    // Both flags already have these values. Setting them again must not mark the control as
    // changed.
    select->setReadOnly(false);
    select->setHidden(false);
    EXPECT_EQ(renderStep(*select), "") << "unchanged flags send nothing";
    select->setHidden(true);
    EXPECT_EQ(renderStep(*select),
              "<data childid=\"sel\" type=\"attribute\">{\"hidden\": \"hidden\"}</data>\n");

    // The second argument renders the control as if inside an enclosing fragment.
    const std::string inside = renderStep(*select, 1);
    EXPECT_EQ(inside, "");  // not changed: the step only visits the (absent) children
    // After this mark the whole state goes out again, unchanged parts included, because the
    // enclosing fragment replaces what the browser had. The option list is empty as none were set.
    select->markSelfChanged();
    EXPECT_EQ(renderStep(*select, 1),
              "<data childid=\"sel\" type=\"selectoptions\">{\"options\":[]}\n</data>\n"
              "<data childid=\"sel\" type=\"readonly\">0</data>\n"
              "<data childid=\"sel\" type=\"attribute\">{\"hidden\": \"hidden\"}</data>\n");
}

}  // namespace
}  // namespace kelvor::test
