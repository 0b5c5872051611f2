/*
 * Tests the control that lets a user pick one signal path from a tree of candidates. The fixture
 * fills a path index map, creates the control with a rule naming that map and hangs it under a
 * parent with the paths it writes to. Choices arrive as browser commands or direct select() calls,
 * go to the bound path through the subscription, and come back on a session pass. Rendering then
 * yields the fragments for the browser, so the tests alternate command, pass and render.
 */
#include "TreeTestSupport.hpp"
#include "model/CmdParser.hpp"
#include "model/PathIndexMap.hpp"
#include "ui/HTMLObjectSingleTree.hpp"

#include "base/LogCapture.hpp"

#include <gtest/gtest.h>

namespace kelvor::test {
namespace {

using detail::HTMLObjectSingleTree;

// Both entries match the pattern used in addTree, and their order makes demodulator 0 the first
// candidate and thus the initial choice.
const std::vector<std::string> kListed = {"/dev1/demods/0/sample", "/dev1/demods/1/sample"};

// Holds a fresh session for each test, so choices and maps do not carry over.
class SingleTreeTest : public testing::Test {
protected:
    // The map of the key "signals.inputs", built as the session builds it on first request.
    std::shared_ptr<HTMLObjectSingleTree> addTree(const std::vector<std::string>& paths,
                                                  const std::string& indexRef = "",
                                                  const std::vector<std::string>& listed = kListed) {
        // The map is filled before the control exists; the key has to equal the data-qoconfig
        // value below, or the control would look up a different map.
        s.signalProps->getPathIndexMap("signals.inputs")
            .build({false, "/dev1/demods/[0-9]+/sample", indexRef}, listed, *s.signalProps);
        ConfigRule rule;
        rule.element.put("<xmlattr>.data-qoconfig", "signals.inputs");
        auto tree = std::make_shared<HTMLObjectSingleTree>("st", "double", "page", s.session.context.page,
                                                           s.session.context.instrument, rule);
        tree->init();
        // The paths come in through the parent, not the constructor. An empty list leaves the
        // control without anything to write to.
        s.parent->addChild(tree, paths);
        return tree;
    }
    // Runs a query string through the same parser and action() a browser request would use, then
    // makes a pass so that a written value is delivered before the test looks at the result.
    void command(HTMLObjectSingleTree& tree, const std::string& query) {
        CmdParser parsed(query);
        tree.action(parsed);
        s.session.pass();
    }

    TreeTestSession s;
};

// Traced from kListed: dev1 has the single child demods, so its level disappears; demods has the
// two children 0 and 1 and stays as a folder; 0 and 1 each hold only sample, so they shrink to the
// leaf. The untitled root encloses the result. The line breaks after leaves and closing brackets
// are part of the expected text.
const std::string kTwoDemods =
    "{\"title\":\"\",\"isFolder\":true,\"icon\":false,\"children\":["
    "{\"title\":\"Demodulators\",\"isFolder\":true,\"icon\":false,\"children\":["
    "{\"title\":\"Sample\",\"key\":\"/dev1/demods/0/sample\",\"icon\":false,\"isFolder\":false}\n,"
    "{\"title\":\"Sample\",\"key\":\"/dev1/demods/1/sample\",\"icon\":false,\"isFolder\":false}\n]}\n]}\n";

// The bound path holds no value at first, yet the control already reports a choice and sends it as
// treeactivate, with the leaf's title for the display field.
TEST_F(SingleTreeTest, SingleChildChainsCollapseAndTheFirstCandidateIsChosen) {
    auto tree = addTree({"/local/input"});
    EXPECT_EQ(tree->getTreeJson(), kTwoDemods);
    EXPECT_EQ(tree->getSelectedPath(), "/dev1/demods/0/sample");
    EXPECT_EQ(tree->getTypeName(), "string");

    const std::string fragments = renderStep(*tree);
    EXPECT_EQ(fragments, "<data childid=\"sttree\" type=\"tree\">" + kTwoDemods +
                             "</data>\n"
                             "<data childid=\"stseldisplay\" type=\"string\">Sample</data>\n"
                             "<data childid=\"sttree\" type=\"treeactivate\">/dev1/demods/0/sample</data>\n"
                             "<data childid=\"stseldisplay\" type=\"readonly\">0</data>\n");
    const std::string decoded = decodeJsonFragments(fragments);
    EXPECT_EQ(decoded.find("ERROR"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("\"key\": \"/dev1/demods/1/sample\""), std::string::npos) << decoded;
}

TEST_F(SingleTreeTest, NoSkipKeepsALevelAsAFolderWithItsTreeDisplay) {
    // This second session is built only to get signal properties from other XML.
    TreeTestSession withNoSkip(nullptr, R"xml(<signalProps>
  <leafRule match="/dev1"><display>Device 1</display><treeDisplay>Dev "1"</treeDisplay><noSkip>1</noSkip></leafRule>
  <leafRule match="/dev1/demods"><display>Demodulators</display></leafRule>
</signalProps>)xml");
    // The swap must come before addTree, which builds the map with these properties. The former
    // ones stay alive in withNoSkip until the test ends.
    s.signalProps.swap(withNoSkip.signalProps);
    // The session still points at the former object after the swap, so its service is set anew.
    s.session.rules.signalProps = OptionalService<SignalProps>(s.signalProps.get());
    auto tree = addTree({});
    // rfind with position 0 tests for a prefix. dev1 has one child and would collapse without
    // noSkip; its title is the treeDisplay text, not the display text, with the quotes escaped for
    // JSON.
    EXPECT_EQ(tree->getTreeJson().rfind("{\"title\":\"\",\"isFolder\":true,\"icon\":false,\"children\":["
                                        "{\"title\":\"Dev \\\"1\\\"\",\"isFolder\":true,",
                                        0),
              0u)
        << tree->getTreeJson();
}

// With nothing listed the root has no children, so it is written as a leaf with an empty key
// instead of a folder.
TEST_F(SingleTreeTest, NoCandidatesGiveTheRootLeafAndAnEmptyChoice) {
    auto tree = addTree({"/local/input"}, "", {});
    EXPECT_EQ(tree->getTreeJson(), "{\"title\":\"\",\"key\":\"\",\"icon\":false,\"isFolder\":false}\n");
    EXPECT_EQ(tree->getSelectedPath(), "");
}

TEST_F(SingleTreeTest, ASelectCommandWritesTheChoiceOnce) {
    auto tree = addTree({"/local/input"});
    // Takes the initial state out of the way, so that later renders show only what the commands
    // caused.
    renderStep(*tree);

    command(*tree, "action=command&id=st&format=select&data=/dev1/demods/1/sample");
    EXPECT_EQ(s.session.subscription.getString("/local/input"), "/dev1/demods/1/sample");
    // The write comes back: the whole state is sent again, tree first.
    const std::string fragments = renderStep(*tree);
    // The order matters to the browser: the tree has to be there before one of its leaves can be
    // activated.
    EXPECT_LT(fragments.find("type=\"tree\""),
              fragments.find("type=\"treeactivate\">/dev1/demods/1/sample<"));
    EXPECT_NE(fragments.find("type=\"readonly\""), std::string::npos);

    command(*tree, "action=command&id=st&format=select&data=/dev1/demods/1/sample");
    EXPECT_EQ(renderStep(*tree), "") << "the leaf already chosen";

    LogCapture log(logging::error);
    // Two values in data do not make a valid choice, so select logs an error. The unknown command
    // lists its values with a space after each, hence the trailing space in the expected record.
    command(*tree, "action=command&id=st&format=select&path=a,b&data=x,y");
    command(*tree, "action=command&id=st&format=expand&path=a,b&data=x,y");
    EXPECT_EQ(log.records(), (std::vector<std::string>{
                                 "[error] HTMLObjectSingleTree: select command - invalid data",
                                 "[error] HTMLObjectSingleTree: Unknown command: expand, with data: x y "}));
    EXPECT_EQ(tree->getSelectedPath(), "/dev1/demods/1/sample");
}

TEST_F(SingleTreeTest, AChoiceThePathRefusesIsNotTakenAndTheOldOneIsSentAgain) {
    LogCapture log(logging::error);
    // A module that is not registered: the path gets no handler.
    auto tree = addTree({"/module/t/sweep/input"});
    renderStep(*tree);
    command(*tree, "action=command&id=st&format=select&data=/dev1/demods/1/sample");
    EXPECT_EQ(tree->getSelectedPath(), "/dev1/demods/0/sample");
    // The browser may already show the refused leaf as active, so the old key is sent again to
    // bring it back.
    EXPECT_NE(renderStep(*tree).find("type=\"treeactivate\">/dev1/demods/0/sample<"), std::string::npos);
    const auto records = log.records();
    // The refused write is the second record; the first was logged earlier, while the capture was
    // already running.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].rfind("[error] HTMLObjectSingleTree: /dev1/demods/1/sample not written to "
                               "/module/t/sweep/input: Path '/module/t/sweep/input' does not exist.",
                               0),
              0u)
        << records[1];
}

// With an index reference the bound value is an integer from the map, not the position in the
// list: the second candidate is stored as 16. The translation also works backwards, where 0 gives
// the first candidate.
TEST_F(SingleTreeTest, InIndexModeThePathHoldsTheIndexOfTheChoice) {
    auto tree = addTree({"/local/input"}, "scopeIndex");
    EXPECT_EQ(tree->getTypeName(), "int");
    tree->select("/dev1/demods/1/sample");
    s.session.pass();
    EXPECT_EQ(s.session.subscription.getInt("/local/input"), 16);

    s.session.subscription.set("/local/input", int64_t{0});
    s.session.pass();
    EXPECT_EQ(tree->getSelectedPath(), "/dev1/demods/0/sample");
}

TEST_F(SingleTreeTest, WithoutPathsTheControlStaysReadOnly) {
    auto tree = addTree({});
    // The tab inside the class value checks that whitespace between class names becomes one space
    // before single-tree is appended.
    auto page = parseXml("<div class=\"a\tb\"/>");
    tree->processTemplateElement(page.get_child("div"));
    EXPECT_EQ(page.get<std::string>("div.<xmlattr>.class"), "a b single-tree");
    const std::string markup = writeXml(page);
    EXPECT_NE(markup.find("id=\"$id$seldisplay\" data-qoclass=\"input_string\" readonly=\"readonly\"/>"),
              std::string::npos)
        << markup;
    EXPECT_NE(markup.find("<button class=\"nodedialog-open icon-nodetree\" readonly=\"readonly\"/>"),
              std::string::npos);
    EXPECT_NE(markup.find("data-qoclass=\"singletree\" data-qoparent=\"$id$\"/>"), std::string::npos);
    EXPECT_NE(renderStep(*tree).find("<data childid=\"stseldisplay\" type=\"readonly\">1</data>"),
              std::string::npos);

    // Without a path there is nothing that could refuse the write, so the choice is simply kept in
    // the control.
    tree->select("/dev1/demods/1/sample");
    EXPECT_EQ(tree->getSelectedPath(), "/dev1/demods/1/sample");
}

}  // namespace
}  // namespace kelvor::test
