/*
 * Pins down what a CodeGraph records: elements, the links between them, the delays on those links
 * and the JSON text of the whole. A link takes two calls, openLink at its source and closeLink at
 * its target, and waits in openLinks() in between, so the order of calls decides which source
 * meets which target. Removing an element sends the links that reach it back to waiting, and a
 * suspended graph ignores the same calls. Each test opens a CompileSession before it makes its
 * elements and graph.
 */
#include "AwgTestSupport.hpp"
#include "awg/CodeGraph.hpp"
#include "awg/TargetParameters.hpp"
#include "base/JsonParser.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace kelvor {
namespace {

// The elements share their text, scope and line, so the tests tell them apart by id.
CodeElement element(int32_t type = CodeElement::inst) {
    return CodeElement(type, "x", "global", 1);
}

TEST(CodeGraphTest, LinksCloseInReverseOrderOfOpening) {
    testing::CompileSession session;
    CodeGraph graph;
    const CodeElement a = element(), b = element(), c = element();
    graph.addElement(a);
    graph.addElement(a);
    EXPECT_EQ(graph.elements().size(), 1u);
    graph.openLink(a, "first", false);
    graph.openLink(a, "second", false);
    // Open links form a stack: this close takes "second" and leaves "first" for the next one.
    graph.closeLink(b, false);
    ASSERT_EQ(graph.links().size(), 1u);
    EXPECT_EQ(graph.links()[0].label, "second");
    graph.closeLink(c, true);
    EXPECT_TRUE(graph.links()[1].never);
    EXPECT_EQ(graph.links()[1].target, c.id);
    // Both links are closed by now, so this close finds nothing to take and adds no link.
    graph.closeLink(c, false);
    EXPECT_EQ(graph.links().size(), 2u);
}

TEST(CodeGraphTest, NothingIsRecordedWhileSuspended) {
    testing::CompileSession session;
    CodeGraph graph;
    // A resume without a suspend must not count in advance. Counted as -1, it would bring the two
    // suspends and one resume below to 0, and recording would be on; held at 0, they end at 1 and
    // the graph stays suspended.
    graph.resume();
    graph.suspend();
    graph.suspend();
    graph.resume();
    EXPECT_EQ(graph.openLink(element(), "", false), 0);
    graph.addElement(element());
    EXPECT_TRUE(graph.elements().empty());
    graph.resume();
    graph.addElement(element());
    EXPECT_EQ(graph.elements().size(), 1u);
}

TEST(CodeGraphTest, RemovingAnElementOpensItsIncomingLinksAgain) {
    testing::CompileSession session;
    CodeGraph graph;
    const CodeElement a = element(), b = element(), last = element();
    for (const auto& e : {a, b, last}) {
        graph.addElement(e);
    }
    // Links to other elements, before and between the two that reach the one removed, stay in order.
    graph.openLink(a, "a to b", false);
    graph.closeLink(b, false);
    graph.openLink(a, "from a", false);
    graph.closeLink(last, false);
    graph.openLink(b, "b to a", false);
    graph.closeLink(a, false);
    graph.openLink(b, "from b", false);
    graph.closeLink(last, false);
    graph.removeElement(last.id);
    const auto labels = [&graph] {
        std::vector<std::string> texts;
        for (const CodeLink& link : graph.links()) {
            texts.push_back(link.label);
        }
        return texts;
    };
    EXPECT_EQ(labels(), (std::vector<std::string>{"a to b", "b to a"}));
    ASSERT_EQ(graph.openLinks().size(), 2u);
    EXPECT_EQ(graph.openLinks()[0].target, 0);
    const CodeElement next = element();
    // Of the two reopened links this close takes "from a", although "from b" was recorded later.
    graph.closeLink(next, false);
    EXPECT_EQ(labels(), (std::vector<std::string>{"a to b", "b to a", "from a"}));
    EXPECT_EQ(graph.links().back().target, next.id);
}

TEST(CodeGraphTest, DelaysMergeAndFollowChains) {
    testing::CompileSession session;
    Delay delay;
    const Delay ten{10, 0, Delay::exact, 0};
    EXPECT_TRUE(delay.merge(ten));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(delay.merge(ten));
    }
    // The first merge and the three of the loop are accepted; the fifth merge of an equal delay is
    // refused.
    EXPECT_FALSE(delay.merge(ten));
    Delay widened;
    widened.merge(ten);
    widened.merge(Delay{20, 0, Delay::exact, 0});
    EXPECT_EQ(widened.kind, Delay::range);
    EXPECT_EQ(widened.min, 10);
    EXPECT_EQ(widened.max, 20);
    // An open-ended delay changes the kind but keeps the smaller minimum: 10, not 30.
    widened.merge(Delay{30, 0, Delay::atLeast, 0});
    EXPECT_EQ(widened.kind, Delay::atLeast);
    EXPECT_EQ(widened.min, 10);

    CodeGraph graph;
    const CodeElement a = element(), x = element(), b = element();
    graph.openLink(a, "", false);
    graph.closeLink(x, false);
    graph.openLink(x, "", false);
    graph.closeLink(b, false);
    // The chain a to x to b has to add up to 10: the whole delay lands on its last link and the
    // first gets an exact 0. Links are followed from source to target, so the reverse request
    // below finds no path.
    EXPECT_TRUE(graph.addDelay(a.id, b.id, ten));
    EXPECT_EQ(graph.links()[0].delay.min, 0);
    EXPECT_EQ(graph.links()[0].delay.kind, Delay::exact);
    EXPECT_EQ(graph.links()[1].delay.min, 10);
    EXPECT_FALSE(graph.addDelay(b.id, a.id, ten));
}

TEST(CodeGraphTest, TheDumpWritesEveryValueAsText) {
    testing::CompileSession session;
    setTargetAndLanguage("quillan", "en");
    // One cycle is about 4.44 ns here, so 3 cycles give 13.3 ns. The unit grows with the value,
    // but a negative delay stays in ps.
    const std::pair<int64_t, const char*> delays[] = {
        {0, "0 ps"}, {1, "4.44 ns"}, {3, "13.3 ns"}, {-1, "-4444 ps"}, {1000000, "4.44 ms"}};
    for (const auto& [cycles, text] : delays) {
        EXPECT_EQ(CodeGraph::formatDelay(cycles), text);
    }
    CodeGraph empty;
    EXPECT_EQ(empty.toJson(), "{\"elements\":\"\",\"links\":\"\"}\n");
    CodeGraph graph;
    const CodeElement start(CodeElement::start, "", "global", 0);
    const CodeElement end(CodeElement::end, "a/b", "global", 2);
    graph.addElement(start);
    graph.openLink(start, "", false);
    graph.closeLink(end, false);
    graph.addElement(end);
    const std::string id = std::to_string(start.id);
    const std::string endId = std::to_string(end.id);
    // The link is marked never although both calls passed false, and its delay is the text of -1
    // cycles.
    EXPECT_EQ(graph.toJson(), "{\"elements\":[{\"id\":\"" + id +
                                  "\",\"code\":\"\",\"lineNr\":\"0\",\"type\":\"start\",\"scope\":\"global\"},{\"id\":\"" +
                                  endId +
                                  "\",\"code\":\"a\\/b\",\"lineNr\":\"2\",\"type\":\"end\",\"scope\":\"global\"}],"
                                  "\"links\":[{\"source\":\"" + id + "\",\"target\":\"" + endId +
                                  "\",\"delay\":\"-4444 ps\",\"label\":\"\",\"never\":\"true\"}]}\n");
    EXPECT_TRUE(graph.links()[0].never);
    EXPECT_EQ(CodeElement(9, "", "", 0).typeName(), "none");
    // The direct writer gives what the property tree's writer gives, escapes included.
    graph.addElement(CodeElement(CodeElement::inst, "\"q\"\\\t\x01\xc3\xa9\x7f", "global", 3));
    std::ostringstream viaTree;
    boost::property_tree::write_json(viaTree, graph.toPtree(), false);
    EXPECT_EQ(graph.toJson(), viaTree.str());
}

}  // namespace
}  // namespace kelvor
