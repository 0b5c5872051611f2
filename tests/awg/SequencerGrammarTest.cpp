/*
 * Checks what parseSequencer makes of program text: the tree it returns, the messages it leaves in
 * the session with their lines, and the compile error flag. The table-driven cases go through
 * parse, which gathers these three and writes the tree as text. Tests that look at single nodes or
 * at the release of a large tree hold the root themselves, with a session open around it.
 */
#include "AwgTestSupport.hpp"
#include "SyntaxTreeDescription.hpp"
#include "awg/SequencerParser.hpp"
#include "awg/TargetParameters.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kelvor {
namespace {

using testing::describe;
using testing::TreePtr;

// Parses under a fresh session, with the message table of the default target (the parser's own messages
// come from it, whichever test ran before).
struct ParseOutcome {
    // The text "null" stands for no tree, the result of an empty program as well as of a syntax
    // error; messages and errorFlag tell the two apart.
    std::string tree;
    std::vector<std::pair<int32_t, std::string>> messages;
    bool errorFlag;
};

ParseOutcome parse(const std::string& text) {
    testing::CompileSession session;
    setTargetAndLanguage("quillan", "en");
    TreePtr root(parseSequencer(text));
    return {root ? describe(root.get()) : "null", session.messages(), compileErrorFlag()};
}

TEST(SequencerGrammarTest, BuildsTheTreesOfStatementsAndDeclarations) {
    struct Case {
        const char* text;
        const char* tree;
    };
    // An underscore marks an empty place among the children, and name:TYPE a declared name. Lists
    // grow to the left, so a, b, c is a list of a list and c. The long operator row takes one
    // operator from each of ten levels, so its nesting shows the precedence from * down to ||. An
    // else belongs to the nearest if, which leaves the outer one an eIF.
    const Case cases[] = {
        {"", "null"},
        {"// only a comment\n/* and another */", "null"},
        {";", "null"},
        {"{}", "null"},
        {"var;", "VAR"},
        {"var a, b, c;", "(eLIST (eLIST a:VAR b:VAR) c:VAR)"},
        {"const x = 5;", "(=:CONST x 5)"},
        {"x++;", "(++ x _)"},
        {"++x;", "(++ _ x)"},
        {"a = b = 1;", "(= a (= b 1))"},
        {"a - b - 1;", "(- (- a b) 1)"},
        {"a + b * c << 1 < d == e & f ^ g | h && i || j;",
         "(|| (&& (| (^ (& (== (< (<< (+ a (* b c)) 1) d) e) f) g) h) i) j)"},
        {"x >> 2;", "(>> x 2)"},
        {"-a; +b; ~c; !d;", "(eLIST (eLIST (eLIST (eNEG a) (ePOS b)) (eINV c)) (eNOT d))"},
        {"c ? 1 : 2;", "(eCONDEXPR c 1 2)"},
        {"(var) x;", "x"},
        {"sizeof(wave); sizeof x;", "(eLIST (eSIZEOF WAVE) (eSIZEOF x))"},
        {"w[2] = f(1, 2);", "(= (eARRAY w 2) (eFUNCTIONCALL f (eLIST 1 2)))"},
        {"wait(5);", "(eFUNCTIONCALL wait 5)"},
        {"g();", "(eFUNCTIONCALL g _)"},
        {"playWave(\"a=b\");", "(eFUNCTIONCALL playWave \"ab\")"},
        {"if (a) if (b) x; else y;", "(eIF a (eIFELSE b x y))"},
        {"switch (s) { case 1: x; default: }", "(eSWITCH s (eLIST (eCASE 1 x) (eCASE _ _)))"},
        {"while (c) x;", "(eWHILE c x)"},
        {"do s; while (c);", "(eDOWHILE s c)"},
        {"for (;;) s;", "(eFOR _ _ _ s)"},
        {"for (i = 0; i < 3; i++) s;", "(eFOR (= i 0) (< i 3) (++ i _) s)"},
        {"repeat (3) { x; y; }", "(eREPEAT 3 (eLIST x y))"},
        {"loop: x; goto loop;", "(eLIST (eLIST (eLABEL loop) x) (eGOTO loop))"},
        {"return; return 1; break; continue;",
         "(eLIST (eLIST (eLIST (eRETURN) (eRETURN 1)) (eBREAK)) (eCONTINUE))"},
        {"{ var a; a = 1; }", "(eLIST a:VAR (= a 1))"},
        {"void f(var a, const b) { return; }",
         "(eFUNCTION (eFUNCTIONCALL f) (eLIST a:VAR b:CONST) (eRETURN) VOID)"},
        {"var f() {}", "(eFUNCTION (eFUNCTIONCALL f) _ _ VAR)"},
        {"wave g(wave) { }", "(eFUNCTION (eFUNCTIONCALL g) WAVE _ WAVE)"},
        {"var h(a, b) { }", "(eFUNCTION (eFUNCTIONCALL h) (eLIST a b) _ VAR)"},
        {"cvar x; x = 1; var y;", "(eLIST (eLIST x:CVAR (= x 1)) y:VAR)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ParseOutcome outcome = parse(c.text);
        EXPECT_EQ(outcome.tree, c.tree);
        EXPECT_TRUE(outcome.messages.empty());
        EXPECT_FALSE(outcome.errorFlag);
    }
}

TEST(SequencerGrammarTest, TokenTextsAreTheTokensOwn) {
    testing::CompileSession session;
    // The root lists the assignment and then a second list, which holds the label and the call
    // behind it; the indexes below follow that shape. A name that ran on into the tab, colon or
    // parenthesis after it would show.
    TreePtr root(parseSequencer("x\t= 5;\nloop:\n  wait(1);"));
    ASSERT_TRUE(root);
    const SyntaxNode* assignment = root->children[0];
    EXPECT_EQ(assignment->children[0]->name, "x");
    const SyntaxNode* label = root->children[1]->children[0];
    ASSERT_EQ(label->kind, eLABEL);
    EXPECT_EQ(label->children[0]->name, "loop");
    EXPECT_EQ(root->children[1]->children[1]->children[0]->name, "wait");
}

TEST(SequencerGrammarTest, NodesTakeTheLineOfTheLastTokenRead) {
    testing::CompileSession session;
    TreePtr root(parseSequencer("a;\n\nb\n;"));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->children[0]->line, 1);
    // "b" starts a statement: telling a label from an expression needs the ";" of line 4 first.
    EXPECT_EQ(root->children[1]->line, 4);
}

TEST(SequencerGrammarTest, ReportsTheFirstSyntaxErrorAtItsLine) {
    struct Case {
        const char* text;
        int32_t line;
        const char* message;
    };
    const Case cases[] = {
        {"x += 1;", 1, "syntax error, unexpected ADD_ASSIGN, expecting ',' or ';'"},
        {"x = 1", 1, "syntax error, unexpected $end, expecting ',' or ';'"},
        {"while x", 1, "syntax error, unexpected IDENTIFIER, expecting '('"},
        {"f(1;", 1, "syntax error, unexpected ';', expecting ')' or ','"},
        {"return", 1, "syntax error, unexpected $end"},
        {"a.b;", 1, "syntax error, unexpected $undefined, expecting ',' or ';'"},
        {"enum", 1, "syntax error, unexpected ENUM"},
        {"}", 1, "syntax error, unexpected '}'"},
        {"var a;\n\n// note\nx += 1;\ny += 2;", 4,
         "syntax error, unexpected ADD_ASSIGN, expecting ',' or ';'"},
        {"x = 1\n\n", 3, "syntax error, unexpected $end, expecting ',' or ';'"},
        // Partial trees and token texts on the stack are released (the leak check watches).
        {"a = 1;\nvoid f(var p) { var b; c(\"t\", d +", 2, "syntax error, unexpected $end"},
        {"if (x) { loop: y; } else", 1, "syntax error, unexpected $end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ParseOutcome outcome = parse(c.text);
        EXPECT_EQ(outcome.tree, "null");
        ASSERT_EQ(outcome.messages.size(), 1u);
        EXPECT_EQ(outcome.messages[0].first, c.line);
        EXPECT_EQ(outcome.messages[0].second, c.message);
        EXPECT_TRUE(outcome.errorFlag);
    }
}

TEST(SequencerGrammarTest, AStrayCharacterKeepsTheAcceptedTreeForTheCaller) {
    // The # is reported and dropped, and the semicolon behind it still ends the statement. The dot
    // in a.b differs: it reaches the grammar as a token and breaks the parse. Callers have to look
    // at the error flag, because the tree seems complete.
    const ParseOutcome outcome = parse("a = 1;\nb = 2 # ;\n");
    EXPECT_EQ(outcome.tree, "(eLIST (= a 1) (= b 2))");
    const std::vector<std::pair<int32_t, std::string>> expected = {{2, "Unexpected character"}};
    EXPECT_EQ(outcome.messages, expected);
    EXPECT_TRUE(outcome.errorFlag);
}

TEST(SequencerGrammarTest, DeepNestingGrowsTheStackUpToItsLimit) {
    const auto nested = [](int depth) {
        return std::string(depth, '(') + "x" + std::string(depth, ')') + ";";
    };
    const ParseOutcome deep = parse(nested(1000));
    EXPECT_EQ(deep.tree, "x");
    EXPECT_TRUE(deep.messages.empty());

    const ParseOutcome tooDeep = parse("a = 1;\n" + nested(10001));
    EXPECT_EQ(tooDeep.tree, "null");
    const std::vector<std::pair<int32_t, std::string>> expected = {{2, "expression nested more than 10000 levels deep"}};
    EXPECT_EQ(tooDeep.messages, expected);
    EXPECT_TRUE(tooDeep.errorFlag);
}

TEST(SequencerGrammarTest, ALongProgramNestsAsDeepAsItIsLongAndIsReleasedWithoutRecursion) {
    testing::CompileSession session;
    std::string text;
    for (int i = 0; i < 100000; ++i) {
        text += "x = " + std::to_string(i) + ";\n";
    }
    // The statements are ten times the nesting limit for expressions, which a sequence does not
    // run into. Since lists grow to the left, the first statement lies about 100000 levels below
    // the root; when root goes out of scope, a release with one call frame for each level could
    // exhaust the stack.
    TreePtr root(parseSequencer(text));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->kind, eLIST);
}

}  // namespace
}  // namespace kelvor
