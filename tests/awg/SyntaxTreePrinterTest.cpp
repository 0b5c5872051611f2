#include "AwgTestSupport.hpp"
#include "SyntaxTreeDescription.hpp"
#include "awg/SequencerParser.hpp"
#include "awg/SyntaxTreePrinter.hpp"
#include "support/CheckoutPaths.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

namespace kelvor {
namespace {

using testing::TreePtr;

std::string fixture(const std::string& name) {
    std::ifstream file(test::sourceDir().string() + "/tests/awg/fixtures/" + name, std::ios::binary);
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

// Runs work on a thread with a small stack: a walk whose stack use grows with the depth of the tree
// overflows it.
void runOnSmallStack(const std::function<void()>& work) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    auto* task = new std::function<void()>(work);
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void* argument) -> void* {
                      std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(argument));
                      (*owned)();
                      return nullptr;
                  },
                  task),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

TEST(SyntaxTreePrinterTest, DeepTreesPrintWithoutDeepStacks) {
    // Every line carries its depth's prefix, so the output grows with the square of the depth.
    constexpr int depth = 2000;
    testing::CompileSession session;
    TreePtr list(newCommandNode(eBREAK, 0));
    TreePtr negation(newValueNode(1));
    for (int i = 0; i < depth; ++i) {
        list.reset(newListNode(nullptr, list.release()));
        negation.reset(newCommandNode(eNEG, 1, negation.release()));
    }
    std::size_t shortLines = 0;
    runOnSmallStack([&] {
        printSyntaxTree(list.get(), "");
        const std::string output = session.output();
        shortLines = static_cast<std::size_t>(std::count(output.begin(), output.end(), '\n'));
        session.clearOutput();
        resetLongFormDepth();
        dumpSyntaxTree(negation.get(), 0);
    });
    // Each list prints itself and a NULL head.
    EXPECT_EQ(shortLines, 2u * depth + 1);
    const std::string output = session.output();
    // The root's line, " 1: -", is too short to print; the innermost value comes first.
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), depth);
    EXPECT_TRUE(output.substr(0, output.find('\n') + 1).ends_with("value : 1\n"));
}

}  // namespace
}  // namespace kelvor
