#include "AwgTestSupport.hpp"
#include "SyntaxTreeDescription.hpp"
#include "awg/SequencerParser.hpp"
#include "awg/SyntaxTreePrinter.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace kelvor {
namespace {

using testing::TreePtr;

std::string fixture(const std::string& name) {
    std::ifstream file(std::string(KELVOR_SOURCE_DIR) + "/tests/awg/fixtures/" + name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The long form remembers the depth of its last connector across calls. Dumping an empty list at depth
// 1 sets it to 0, as a first call at depth 0 does, and prints nothing (its line is below the drop limit).
void resetLongFormDepth() {
    SyntaxNode* list = newListNode(nullptr, nullptr);
    dumpSyntaxTree(list, 1);
    freeSyntaxTree(list);
}

// Programs whose printed forms are kept as fixtures, UTF-8 box characters included.
const char* const printedPrograms[] = {"printed_program", "printed_statements"};

TEST(SyntaxTreePrinterTest, ShortFormsMatchTheFixtures) {
    for (const std::string name : printedPrograms) {
        SCOPED_TRACE(name);
        testing::CompileSession session;
        TreePtr root(parseSequencer(fixture(name + ".seq")));
        ASSERT_TRUE(root);
        printSyntaxTree(root.get(), "");
        EXPECT_EQ(session.output(), fixture(name + ".short.txt"));
    }
}

TEST(SyntaxTreePrinterTest, LongFormsMatchTheFixtures) {
    for (const std::string name : printedPrograms) {
        SCOPED_TRACE(name);
        testing::CompileSession session;
        TreePtr root(parseSequencer(fixture(name + ".seq")));
        ASSERT_TRUE(root);
        resetLongFormDepth();
        EXPECT_EQ(session.output(), "");
        dumpSyntaxTree(root.get(), 0);
        EXPECT_EQ(session.output(), fixture(name + ".long.txt"));
    }
}

TEST(SyntaxTreePrinterTest, LeavesWithoutValueAndNullChildren) {
    testing::CompileSession session;
    TreePtr node(newCommandNode(eRETURN, 0));
    node->line = 7;
    printSyntaxTree(node.get(), "");
    TreePtr loop(newForNode(nullptr, nullptr, nullptr, newCommandNode(eBREAK, 0)));
    printSyntaxTree(loop.get(), "");
    printSyntaxTree(nullptr, "");
    EXPECT_EQ(session.output(),
              "eCOMMAND (eRETURN)????  (line: 7)\n"
              "eCOMMAND (eFOR)  (line: 1)\n"
              "\u251c\u2500NULL\n"
              "\u251c\u2500NULL\n"
              "\u251c\u2500NULL\n"
              "\u2514\u2500eCOMMAND (eBREAK)????  (line: 1)\n"
              "NULL\n");
}

TEST(SyntaxTreePrinterTest, LongFormDropsLinesThatHoldOnlyAConnector) {
    testing::CompileSession session;
    resetLongFormDepth();
    // A return at depth 0 prints " 1: return\n"; a list line at depth 1 holds only " 1: ├─\n" (11 bytes).
    TreePtr list(newListNode(newCommandNode(eRETURN, 0), newCommandNode(eBREAK, 0)));
    dumpSyntaxTree(list.get(), 1);
    EXPECT_EQ(session.output(), " 1: \u250c\u2500return\n 1: \u251c\u2500break\n");
    session.clearOutput();
    TreePtr value(newValueNode(2.5));
    value->line = 123;
    dumpSyntaxTree(value.get(), 0);
    EXPECT_EQ(session.output(), "123: value : 2.5\n");
}

}  // namespace
}  // namespace kelvor
