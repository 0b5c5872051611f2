/*
 * Exercises the node tree control from the listed node paths to the JSON and markup the browser
 * gets. The path matcher bounds which nodes can appear, the filter text narrows them, and a select
 * box offers predefined filters; the two filter parameters answer each other over several update
 * passes, so the helpers settle after each write. Tests read the result either straight from the
 * tree builder or from a render step, which also shows whether a tree was sent at all. The last
 * group uses display rules that give several nodes the same place.
 */
#include "TreeTestSupport.hpp"
#include "daq/DaqTestSupport.hpp"
#include "ui/HTMLObjectTree.hpp"

#include <gtest/gtest.h>

namespace kelvor::test {
namespace {

using detail::HTMLObjectTree;

class NodeTreeTest : public testing::Test {
protected:
    // The signal properties are a parameter so that a derived fixture can bring its own display
    // names; they are needed when the session is built, before any constructor body runs.
    explicit NodeTreeTest(const char* signalProps = kTreeSignalProps)
        : s(fake.connection.get(), signalProps) {
        // The first path is in upper case on purpose: it must be matched by the lower-case path
        // matcher and share its folders with the others.
        fake.state->listing =
            "/DEV1/demods/0/rate\n/dev1/demods/1/rate\n/dev1/demods/0/sample\n/dev1/other\n";
        // The position in this list is the select box value: 0 is "Everything" and 1 is "Rates".
        rule.predefinedFilters = {{"Everything", ".*"}, {"Rates", ".*/rate"}};
        // Leaves "/dev1/other" outside, which the selection test relies on.
        rule.pathMatcher = "/dev1/demods/.*";
    }

    // A test that needs another matcher or filter list changes the rule before calling this, as
    // the tree is constructed from it here. The tree comes back settled, with its first filter
    // value delivered.
    std::shared_ptr<HTMLObjectTree> addTree(const std::vector<std::string>& paths = {"/local/selected"}) {
        auto tree = std::make_shared<HTMLObjectTree>("nt", "double", "page", s.session.context.page,
                                                     s.session.context.instrument, rule);
        tree->init();
        s.parent->addChild(tree, paths);
        settle();
        return tree;
    }
    // The update passes until the parameters' handlers have answered each other.
    void settle() {
        // A fixed number of passes, not a check for rest: choosing an entry changes the filter
        // text, and a typed text changes the select box in turn.
        for (int i = 0; i < 3; ++i) {
            s.session.pass();
        }
    }
    // Writes as the browser side would and returns only after the answers to the write have been
    // delivered.
    void write(const std::string& path, const std::string& value) {
        s.session.subscription.set(path, value);
        settle();
    }
    void write(const std::string& path, int64_t value) {
        s.session.subscription.set(path, value);
        settle();
    }
    std::string filterText() { return s.session.subscription.getString("/local/nt/filter"); }
    int64_t selectBox() { return s.session.subscription.getInt("/local/nt/selfilter"); }
    // Builds the tree directly, without the render step and its decision whether anything has to
    // be sent. An invalid filter makes it raise.
    std::string treeJson(HTMLObjectTree& tree) {
        std::string json;
        tree.buildTreeJson(json);
        return json;
    }

    // Must be declared before the session, whose initialiser takes the connection pointer from it.
    FakeConnection fake;
    TreeTestSession s;
    ConfigRule rule;
};

TEST_F(NodeTreeTest, ShowsTheAdmittedNodesUnderTheirReadablePaths) {
    auto tree = addTree();
    EXPECT_EQ(fake.state->calls.back(), "listNodes / 7");
    // The node path keeps the spelling of the listing, while the key in the JSON below is in lower
    // case.
    EXPECT_EQ(tree->getNodePaths().front(), "/DEV1/demods/0/rate");

    const std::string json = treeJson(*tree);
    // Titles come from the display rules: "demods/0" reads "Demod 1" and "demods/1" reads "Demod
    // 2", while the keys keep the zero-based index. "/dev1/other" is missing because the path
    // matcher does not admit it.
    EXPECT_EQ(json,
              "{\"title\":\"root\",\"isFolder\":true,\"icon\":false,\"children\":["
              "{\"title\":\"Dev 1\",\"isFolder\":true,\"icon\":false,\"children\":["
              "{\"title\":\"Demodulators\",\"isFolder\":true,\"icon\":false,\"children\":["
              "{\"title\":\"Demod 1\",\"isFolder\":true,\"icon\":false,\"children\":["
              "{\"title\":\"Rate\",\"key\":\"/dev1/demods/0/rate\",\"icon\":false,\"isFolder\":false}\n,"
              "{\"title\":\"Sample\",\"key\":\"/dev1/demods/0/sample\",\"icon\":false,\"isFolder\":false}\n"
              "]}\n,"
              "{\"title\":\"Demod 2\",\"isFolder\":true,\"icon\":false,\"children\":["
              "{\"title\":\"Rate\",\"key\":\"/dev1/demods/1/rate\",\"icon\":false,\"isFolder\":false}\n"
              "]}\n]}\n]}\n]}\n");

    const std::string fragments = renderStep(*tree);
    const std::string decoded = decodeJsonFragments(fragments);
    EXPECT_EQ(decoded.find("ERROR"), std::string::npos) << decoded;
    // The rendered tree begins with the children of the root; the root's own title and folder flag
    // are not in front of them.
    EXPECT_NE(decoded.find("nttree {\"children\": [{\"children\": [{\"children\""), std::string::npos)
        << decoded;
    // The custom entry is sent last, with the value -1, after the predefined filters numbered from
    // 0.
    EXPECT_NE(decoded.find("ntselfilter {\"options\": [{\"0\": {\"label\": \"Everything\"}}, "
                           "{\"1\": {\"label\": \"Rates\"}}, {\"-1\": {\"label\": \"(custom)\"}}]}"),
              std::string::npos)
        << decoded;
    // Nothing is selected yet, and the empty selection is sent as well.
    EXPECT_NE(fragments.find("<data childid=\"nttree\" type=\"treeselection\"></data>\n"), std::string::npos);
}

// A tab just added renders its tree before the update passes deliver the filter's first value; that value
// is the one the tree was built with, so the browser gets the tree once.
TEST_F(NodeTreeTest, AnAddedTreeIsSentOnceAndAgainOnlyForAnotherFilter) {
    // Counts the tree fragments in a rendering. The closing quote in the search text keeps
    // "treeselection" fragments out of the count.
    const auto treeFragments = [](const std::string& fragments) {
        std::size_t count = 0;
        for (std::size_t at = fragments.find("type=\"tree\""); at != std::string::npos;
             at = fragments.find("type=\"tree\"", at + 1)) {
            ++count;
        }
        return count;
    };
    auto tree = std::make_shared<HTMLObjectTree>("nt", "double", "page", s.session.context.page, s.session.context.instrument, rule);
    tree->init();
    s.parent->addChild(tree, {"/local/selected"});
    // Rendered without a settle before it, so the filter's first value has not been delivered yet.
    EXPECT_EQ(treeFragments(renderStep(*tree)), 1u);
    settle();
    EXPECT_EQ(treeFragments(renderStep(*tree)), 0u) << "the first filter value is the one it was built with";

    write("/local/nt/selfilter", int64_t{1});
    EXPECT_EQ(treeFragments(renderStep(*tree)), 1u);
    // The text equals the one the select box has just set, so the nodes shown cannot differ and no
    // tree is due.
    write("/local/nt/filter", ".*/rate");
    EXPECT_EQ(treeFragments(renderStep(*tree)), 0u) << "the same filter typed again";
    write("/local/nt/selfilter", int64_t{0});
    EXPECT_EQ(treeFragments(renderStep(*tree)), 1u);
}

TEST_F(NodeTreeTest, SignalLeavesCarryTheSignalIconAndEscapedNames) {
    rule.useSignals = true;
    rule.pathMatcher = "/dev1/demods/0/.*";
    auto tree = addTree();
    const std::string json = treeJson(*tree);
    // A signal leaf is keyed by its node path, a dot and the signal name, here
    // "/dev1/demods/0/sample.x".
    EXPECT_NE(json.find("{\"title\":\"X\",\"key\":\"/dev1/demods/0/sample.x\",\"icon\":\"signal.svg\","
                        "\"isFolder\":false}\n"),
              std::string::npos)
        << json;
    // The title is escaped twice over: "<" becomes "&lt;" for the markup, and quotes and
    // backslashes are escaped for JSON.
    EXPECT_NE(json.find("{\"title\":\"Y \\\"quoted\\\" \\\\ &lt;\",\"key\":\"/dev1/demods/0/sample.y\""),
              std::string::npos)
        << json;
    // A node without signals stays a plain node leaf.
    EXPECT_NE(json.find("\"key\":\"/dev1/demods/0/rate\",\"icon\":false"), std::string::npos) << json;

    const std::string decoded = decodeJsonFragments(renderStep(*tree));
    // In the rendered fragment the decoded title has a plain "<", unlike the directly built JSON
    // above.
    EXPECT_NE(decoded.find("\"title\": \"Y \\\"quoted\\\" \\\\ <\""), std::string::npos) << decoded;
}

// An empty matcher admits no node. The root is then written as a leaf, without a children list.
TEST_F(NodeTreeTest, EmptyPathMatcherGivesTheRootLeafAlone) {
    rule.pathMatcher = "";
    auto tree = addTree();
    EXPECT_EQ(treeJson(*tree), "{\"title\":\"root\",\"isFolder\":false}\n");
}

TEST_F(NodeTreeTest, FilterFollowsTheSelectBoxAndAnInvalidTextRestoresThePredefinedOneWithItsReason) {
    auto tree = addTree();
    EXPECT_EQ(filterText(), ".*") << "the first predefined filter after creation";
    EXPECT_EQ(selectBox(), 0);

    write("/local/nt/selfilter", int64_t{1});
    EXPECT_EQ(filterText(), ".*/rate");
    EXPECT_EQ(selectBox(), 1);
    EXPECT_EQ(treeJson(*tree).find("sample"), std::string::npos);

    // Invalid while a predefined filter is chosen: that one comes back, and the page says why.
    write("/local/nt/filter", "(");
    // The restored text is that of entry 1, the one chosen before the bad input, and not the first
    // of the list.
    EXPECT_EQ(filterText(), ".*/rate");
    EXPECT_EQ(selectBox(), 1);
    ASSERT_EQ(s.session.userMessages.size(), 1u);
    // A result of 0 from rfind starting at 0 means the message begins with this text. The text
    // between this beginning and the ending checked below is left open.
    EXPECT_EQ(s.session.userMessages.back().rfind("The filter \"(\" is not a regular expression (", 0), 0u)
        << s.session.userMessages.back();
    EXPECT_TRUE(s.session.userMessages.back().ends_with("): the filter \"Rates\" is shown again."))
        << s.session.userMessages.back();

    write("/local/nt/filter", ".*/sample");
    // A typed text that equals none of the predefined filters moves the select box to the custom
    // entry.
    EXPECT_EQ(selectBox(), HTMLObjectTree::kCustomFilter);
    EXPECT_EQ(treeJson(*tree).find("rate"), std::string::npos);

    // Invalid while "(custom)" is chosen: the first predefined filter.
    write("/local/nt/filter", "[");
    // With the custom entry chosen there is no predefined filter to go back to, so entry 0 takes
    // over: ".*", named "Everything" in the message.
    EXPECT_EQ(filterText(), ".*");
    EXPECT_EQ(selectBox(), 0);
    ASSERT_EQ(s.session.userMessages.size(), 2u);
    EXPECT_TRUE(s.session.userMessages.back().ends_with("): the filter \"Everything\" is shown again."))
        << s.session.userMessages.back();
}

TEST_F(NodeTreeTest, AnInvalidFilterKeepsTheShownTreeSaysWhyAndTheUpdateGoesOn) {
    // Cleared before the tree is made, so there is nothing to restore and the invalid text stays
    // in place.
    rule.predefinedFilters.clear();
    auto tree = addTree();
    renderStep(*tree);
    s.session.subscription.set("/local/nt/filter", "(");
    settle();
    EXPECT_EQ(filterText(), "(") << "no predefined filter to restore";
    EXPECT_EQ(selectBox(), 0);
    ASSERT_EQ(s.session.userMessages.size(), 1u);
    EXPECT_TRUE(s.session.userMessages.back().ends_with("): the tree keeps the nodes it shows."))
        << s.session.userMessages.back();
    std::string fragments;
    // Rendering must get past the bad filter without raising, and sends no tree, so the browser
    // keeps the one it has.
    EXPECT_NO_THROW(fragments = renderStep(*tree));
    EXPECT_EQ(fragments.find("type=\"tree\""), std::string::npos);
    // Building directly does raise, which shows that the render step above avoided the build or
    // handled its error.
    try {
        treeJson(*tree);
        ADD_FAILURE() << "an invalid filter builds no tree";
    } catch (const QOException& error) {
        EXPECT_EQ(error.getMessage().rfind("Error in regex_match: ", 0), 0u) << error.getMessage();
    }

    // A valid filter ends the state: the tree is sent again.
    write("/local/nt/filter", ".*rate");
    EXPECT_NE(renderStep(*tree).find("type=\"tree\""), std::string::npos);
}

TEST_F(NodeTreeTest, SelectedKeysStayVisibleOnceTheTreeIsRebuilt) {
    auto tree = addTree();
    write("/local/nt/filter", ".*/rate");
    renderStep(*tree);

    // One key the filter rejects but the matcher admits, one outside the matcher, and one that
    // passes both but is spelled in upper case.
    write("/local/selected", "/dev1/demods/0/sample,/dev1/other,/DEV1/DEMODS/1/RATE");
    EXPECT_EQ(renderStep(*tree),
              "<data childid=\"nttree\" type=\"treeselection\">"
              "/dev1/demods/0/sample,/dev1/other,/DEV1/DEMODS/1/RATE</data>\n")
        << "a new selection alone does not rebuild the tree";

    // Asks for a rebuild without touching the filter, so the selection is the only new input to
    // it.
    tree->markChanged();
    const std::string json = treeJson(*tree);
    EXPECT_NE(json.find("\"key\":\"/dev1/demods/0/sample\""), std::string::npos) << "selected, so shown";
    EXPECT_EQ(json.find("/dev1/other"), std::string::npos) << "never outside the path matcher";
    EXPECT_NE(json.find("\"key\":\"/dev1/demods/1/rate\""), std::string::npos);

    // A selection can only be applied to nodes the browser already has, so the tree fragment has
    // to come first.
    const std::string fragments = renderStep(*tree);
    EXPECT_LT(fragments.find("type=\"tree\""), fragments.find("type=\"treeselection\""))
        << "the selection follows a new tree";
}

TEST_F(NodeTreeTest, TemplateGetsTheFilterRowTheTreeAndTheButtons) {
    auto tree = addTree();
    auto page = parseXml(R"(<div id="nt" class="x"/>)");
    // The template element is changed in place: the control puts its table inside the div and
    // leaves the class "x" the div came with.
    tree->processTemplateElement(page.get_child("div"));
    const auto& table = page.get_child("div.table");
    EXPECT_EQ(page.get<std::string>("div.<xmlattr>.class"), "x");
    const std::string markup = writeXml(page);
    // The apostrophes in the handlers appear as "&apos;" because the markup is compared after it
    // has been written out as XML.
    for (const char* part :
         {"<select class=\"w100p\" id=\"ntselfilter\" data-qopath=\"/local/nt/selfilter\"/>",
          "id=\"ntfilter\" type=\"text\" data-qopath=\"/local/nt/filter\" data-qoconfig=\"localstring\"",
          "<div id=\"nttree\" class=\"pabsolute\" data-qoclass=\"tree\" data-qoparent=\"nt\"/>",
          "onclick=\"treeSelectAll(&apos;nttree&apos;)\"",
          "onclick=\"treeDeselectAll(&apos;nttree&apos;)\""}) {
        EXPECT_NE(markup.find(part), std::string::npos) << part << "\n" << markup;
    }
    EXPECT_EQ(table.count("tr"), 3u);
}

// Nodes whose readable paths meet: two at one place, and one at the place of another's level.
constexpr const char* kMeetingPlaces = R"xml(<signalProps>
  <leafRule match="/dev1"><display>Dev</display></leafRule>
  <leafRule match="/dev1/(a|a2)"><display>A</display></leafRule>
  <leafRule match="/dev1/a2/b"><display>B</display></leafRule>
  <leafRule match="/dev1/(c|d)"><display>Same</display></leafRule>
</signalProps>)xml";

class NodeTreePlacesTest : public NodeTreeTest {
protected:
    NodeTreePlacesTest() : NodeTreeTest(kMeetingPlaces) {
        // With the rules above, "/dev1/a" and the folder of "/dev1/a2/b" both read "Dev/A", and
        // "/dev1/c" and "/dev1/d" both read "Dev/Same".
        fake.state->listing = "/dev1/a\n/dev1/a2/b\n/dev1/c\n/dev1/d\n";
        rule.pathMatcher = "/dev1/.*";
    }
};

// One control through several filters: what an earlier filter showed never lingers in a later tree.
TEST_F(NodeTreePlacesTest, EachFilterShowsTheLastShownKeyOfAPlaceAndFoldersOnlyAboveShownKeys) {
    // Everything shown: "A" is the folder above "B", so the key "/dev1/a" gives way, and "Same"
    // carries "/dev1/d", the later of its two keys.
    const std::string all =
        "{\"title\":\"root\",\"isFolder\":true,\"icon\":false,\"children\":["
        "{\"title\":\"Dev\",\"isFolder\":true,\"icon\":false,\"children\":["
        "{\"title\":\"A\",\"isFolder\":true,\"icon\":false,\"children\":["
        "{\"title\":\"B\",\"key\":\"/dev1/a2/b\",\"icon\":false,\"isFolder\":false}\n]}\n,"
        "{\"title\":\"Same\",\"key\":\"/dev1/d\",\"icon\":false,\"isFolder\":false}\n]}\n]}\n";
    // The filter rejects "/dev1/a2/b" and "/dev1/d". Nothing is left below "A", so it becomes a
    // leaf with its own key, and "Same" falls back to "/dev1/c".
    const std::string earlierKeys =
        "{\"title\":\"root\",\"isFolder\":true,\"icon\":false,\"children\":["
        "{\"title\":\"Dev\",\"isFolder\":true,\"icon\":false,\"children\":["
        "{\"title\":\"A\",\"key\":\"/dev1/a\",\"icon\":false,\"isFolder\":false}\n,"
        "{\"title\":\"Same\",\"key\":\"/dev1/c\",\"icon\":false,\"isFolder\":false}\n]}\n]}\n";
    const std::string none = "{\"title\":\"root\",\"isFolder\":false}\n";
    // The first filter comes back at the end, after one that shows nothing, to prove that the full
    // tree can be built again from the same control.
    const struct {
        const char* filter;
        const std::string& json;
    } cases[] = {{".*", all}, {"/dev1/(a|c)", earlierKeys}, {"nothing", none}, {".*", all}};

    auto tree = addTree();
    for (const auto& step : cases) {
        SCOPED_TRACE(step.filter);
        write("/local/nt/filter", step.filter);
        EXPECT_EQ(treeJson(*tree), step.json);
    }
}

}  // namespace
}  // namespace kelvor::test
