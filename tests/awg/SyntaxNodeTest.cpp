/*
 * Checks how syntax tree nodes are built, typed, cloned and named. Most trees are compared through
 * describe(), which renders them as one line of text. A TreePtr owns the root of a finished tree,
 * and its deleter clones the tree, compares the two and frees both, so releasing a tree tests
 * cloning as well.
 */
#include "AwgTestSupport.hpp"
#include "SyntaxTreeDescription.hpp"
#include "awg/SyntaxNode.hpp"

#include <gtest/gtest.h>

namespace kelvor {
namespace {

using testing::describe;
using testing::TreePtr;

// Codes outside a table, such as -1, give an empty name rather than an error, as does opNone.
TEST(SyntaxNodeTest, CodeNamesFollowTheirTables) {
    EXPECT_EQ(operatorName(opShiftRight), ">>");
    EXPECT_EQ(operatorName(opShiftLeft), "<<");
    EXPECT_EQ(operatorName(opAssign), "=");
    EXPECT_EQ(operatorName(opNone), "");
    EXPECT_EQ(operatorName(-1), "");
    EXPECT_EQ(commandTypeName(eCONDEXPR), "eCONDEXPR");
    EXPECT_EQ(commandTypeName(eCONTINUE), "eCONTINUE");
    EXPECT_EQ(commandTypeName(18), "");
    EXPECT_EQ(syntaxNodeTypeName(eVARIABLETYPE), "eVARIABLETYPE");
    EXPECT_EQ(syntaxNodeTypeName(12), "");
}

TEST(SyntaxNodeTest, ConstructorsStampTheCurrentLineAndStripTokenText) {
    testing::CompileSession session;
    lineNumber = 9;
    // The characters ( ) = < > ; are dropped from the text while the quotes stay.
    TreePtr text(newStringNode("\"a(b)=<c>;\""));
    EXPECT_EQ(text->name, "\"abc\"");
    EXPECT_EQ(text->varType, STRING);
    EXPECT_EQ(text->line, 9);
    TreePtr variable(newVariableNode("x ="));
    EXPECT_EQ(variable->name, "x ");
    TreePtr fresh(newSyntaxNode());
    EXPECT_EQ(fresh->kind, eVALUE);
    EXPECT_EQ(fresh->line, 0);
    EXPECT_EQ(fresh->operatorCode, opNone);
    EXPECT_EQ(fresh->command, eNOCMD);
}

TEST(SyntaxNodeTest, FunctionNodeTakesTheDeclaratorApart) {
    testing::CompileSession session;
    // Held as a raw pointer because newFunctionNode takes the declarator over. The parameter p
    // moves out of the call node to become a child of the function, and the null body prints as _.
    SyntaxNode* declarator = newFunctionCallNode(newVariableNode("f"), newVariableNode("p"));
    TreePtr function(newFunctionNode(declarator, nullptr, newVarTypeNode(VAR)));
    EXPECT_EQ(describe(function.get()), "(eFUNCTION (eFUNCTIONCALL f) p _ VAR)");
    TreePtr plain(newFunctionNode(newVariableNode("g"), newValueNode(1), newVarTypeNode(VOID)));
    EXPECT_EQ(describe(plain.get()), "(eFUNCTION g 1 VOID)");
}

TEST(SyntaxNodeTest, DeclarationTypeReachesEveryDeclaratorAndReleasesTheTypeOnce) {
    testing::CompileSession session;
    SyntaxNode* list =
        newListNode(newListNode(newVariableNode("a"), newVariableNode("b")), newVariableNode("c"));
    // With false the call consumes the type node. The type lands on the variables at both depths,
    // not on the list nodes.
    TreePtr typed(setDeclarationType(list, newVarTypeNode(WAVE), false));
    EXPECT_EQ(describe(typed.get()), "(eLIST (eLIST a:WAVE b:WAVE) c:WAVE)");
    // Without declarators the type node itself comes back as the result.
    TreePtr fromNothing(setDeclarationType(nullptr, newVarTypeNode(CONST), false));
    EXPECT_EQ(describe(fromNothing.get()), "CONST");
    TreePtr kept(newVarTypeNode(CVAR));  // still ours: the call keeps it
    TreePtr single(setDeclarationType(newVariableNode("d"), kept.get(), true));
    EXPECT_EQ(describe(single.get()), "d:CVAR");
}

TEST(SyntaxNodeTest, CloneKeepsEveryFieldAndTheNullChildren) {
    testing::CompileSession session;
    lineNumber = 4;
    TreePtr original(newForNode(nullptr, newOperatorNode(newVariableNode("i"), newValueNode(3.5), opLess),
                                nullptr, newDoWhileNode(newVariableNode("c"), newCommandNode(eBREAK, 0))));
    // Gives the root a type other than the default, so a clone that lost the field would differ.
    original->varType = CVAR;
    TreePtr copy(cloneSyntaxTree(original.get()));
    EXPECT_TRUE(testing::sameTree(original.get(), copy.get()));
    EXPECT_EQ(describe(copy.get()), "(eFOR:CVAR _ (< i 3.5) _ (eDOWHILE (eBREAK) c))");
    // Changes the 3.5 two levels down in the copy only; the trees then differ because the clone
    // shares no nodes with its original.
    copy->children[1]->children[1]->value = 4.0;
    EXPECT_FALSE(testing::sameTree(original.get(), copy.get()));
    EXPECT_EQ(cloneSyntaxTree(nullptr), nullptr);
    freeSyntaxTree(nullptr);
}

}  // namespace
}  // namespace kelvor
