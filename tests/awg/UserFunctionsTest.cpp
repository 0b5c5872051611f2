#include "CodeGenSupport.hpp"
#include "ProgramEffects.hpp"
#include "awg/Resources.hpp"
#include "awg/SyntaxNode.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kelvor {
namespace {

std::vector<std::string> compileMessages(const std::string& source) {
    testing::CompileSession session;
    return testing::messageTexts(testing::generate(source));
}

TEST(UserFunctionsTest, EveryCallCompilesTheBodyAgainWithItsOwnRegistersAndEndLabel) {
    testing::expectPrograms({
        // A VAR parameter takes a VAR argument by copy and a constant from R0; the result has a fresh register.
        {"var f(var a) { return a + 1; } var x; var y = f(x); var z = f(3);",
         {"\taddi R5, R3, 0", "\taddi R7, R5, 1", "\taddi R6, R7, 0", "\tbrz R0, ret0", "ret0:", "\taddi R4, R6, 0",
          "\taddi R9, R0, 3", "\taddi R11, R9, 1", "\taddi R10, R11, 0", "\tbrz R0, ret1", "ret1:",
          "\taddi R8, R10, 0"}},
        {"void h(var v) { setDIO(v); } h(1); h(2);",
         {"\taddi R2, R0, 1", "\tst R2, 32", "ret0:", "\taddi R3, R0, 2", "\tst R3, 32", "ret1:"}},
        // A CONST argument makes the body's branches compile-time; the returned value travels as a constant.
        {"const g(const c) { if (c > 1) { return 10; } else { return 20; } } setDIO(g(5)); setDIO(g(0));",
         {"\tbrz R0, ret3", "ret3:", "\taddi R3, R0, 10", "\tst R3, 32", "\tbrz R0, ret7", "ret7:", "\taddi R5, R0, 20",
          "\tst R5, 32"}},
        // Overloads differ in a STRING position; a call takes the one its argument types match.
        {"void h(const v) { setDIO(v); } void h(string s) { setDIO(1); } h(\"a\"); h(4);",
         {"\taddi R3, R0, 1", "\tst R3, 32", "ret0:", "\taddi R4, R0, 4", "\tst R4, 32", "ret1:"}},
        {"void main() { setDIO(1); }", {"\taddi R1, R0, 1", "\tst R1, 32"}},
    });
}

// Sixteen values read from the instrument and live at once need more registers than the sequencer has: the
// message names the line of the call that expanded the body, in a statement and inside an expression.
TEST(UserFunctionsTest, RunningOutOfRegistersInABodyNamesTheCall) {
    std::string body = "void many() {\n";
    std::string sum = "0";
    for (int k = 0; k < 16; ++k) {
        body += "  var a" + std::to_string(k) + " = getUserReg(" + std::to_string(k % 4) + ");\n";
        sum += " + a" + std::to_string(k);
    }
    body += "  setDIO(" + sum + ");\n}\n";
    const std::string valued = "var many2() {\n" + body.substr(body.find('\n') + 1, body.rfind("  setDIO") - body.find('\n') - 1) +
                               "  return " + sum + ";\n}\n";
    const std::vector<std::pair<std::string, std::string>> cases{
        {body + "wait(1);\nmany();\n", "Compiler Error (line: 21): run out of free registers, reduce complexity!"},
        {valued + "wait(1);\nsetDIO(1 + many2());\n",
         "Compiler Error (line: 21): run out of free registers, reduce complexity!"},
    };
    for (const auto& [source, message] : cases) {
        SCOPED_TRACE(source);
        const std::vector<std::string> stores = testing::programEffects(source).stores;
        ASSERT_EQ(stores.size(), 1u);
        EXPECT_NE(stores[0].find(message), std::string::npos) << stores[0];
    }
}

TEST(UserFunctionsTest, DefinitionAndCallErrors) {
    const std::vector<std::pair<const char*, std::vector<std::string>>> cases{
        // VAR, CONST and CVAR are one kind when overloads are told apart.
        {"void h(const v) { setDIO(v); } void h(var w) { setDIO(w); }",
         {"Compiler Error (line: 1): tried to define 'h' but it is already defined"}},
        {"void h(var v) { setDIO(v); } h(\"a\");",
         {"Compiler Error (line: 1): function 'h(STRING)' not found, possible alternatives are \n\th(VAR)"}},
        {"void h(const v) { setDIO(v); } var x; h(x);",
         {"Compiler Error (line: 1): invalid argument type; function 'h' expects argument 'v' to be CONST"}},
        {"var f(var a) {\nif (a) { return 1; }\n}",
         {"Compiler Error (line: 3): function 'f' reaches end without returning a VAR"}},
        {"void e(var a) { }", {"Warning (line: 1): function 'e' is empty"}},
        {"const f(var a) { return 1; }",
         {"Compiler Error (line: 1): function 'f' can't have a VAR argument with a CONST return value"}},
        {"void f() { return 1; } f();",
         {"Compiler Error (line: 1): expected no return value but value of type CONST given"}},
        {"const f() { return; } f();", {"Compiler Error (line: 1): expected a return value of type CONST but no value given"}},
        {"var f() { return \"s\"; } f();",
         {"Compiler Error (line: 1): expected a return value of type VAR, STRING given"}},
    };
    for (const auto& [source, expected] : cases) {
        SCOPED_TRACE(source);
        const std::vector<std::string> messages = compileMessages(source);
        for (const std::string& message : expected) {
            EXPECT_NE(std::find(messages.begin(), messages.end(), message), messages.end())
                << ::testing::PrintToString(messages);
        }
    }
    // Outside any function a return has no function to return from: the compile cannot go on.
    testing::CompileSession session;
    const testing::Generated stray = testing::generate("return 1;");
    EXPECT_EQ(stray.failure, "INTERNAL ERROR");
    EXPECT_EQ(testing::messageTexts(stray),
              std::vector<std::string>{"Compiler Error (line: 1): return statement not in a function"});
}

TEST(UserFunctionsTest, ARecursiveCallGetsItsOneMessage) {
    // The code around the call once added "can't multiply a CONST and a NOTYPE variable", "expected a
    // return value", a missing return and "setUserReg expects exactly two arguments".
    const auto recursive = [](const std::string& name) {
        return "function '" + name + "' calls itself; the sequencer has no call stack, recursion is not supported";
    };
    const std::vector<std::pair<const char*, std::vector<std::string>>> cases{
        {"var f(const n) {\n  if (n <= 1) {\n    return 1;\n  }\n  return n * f(n - 1);\n}\nsetUserReg(0, f(4));",
         {"Compiler Error (line: 5): " + recursive("f")}},
        {"var f(var n) {\n  return n + f(n - 1);\n}\nsetUserReg(0, f(getDIO()));\nsetUserReg(1, f(2));",
         {"Compiler Error (line: 2): " + recursive("f")}},
        // Found only when the function is called from another one.
        {"const c(const n) {\n  return c(n) + 1;\n}\nvar g(var x) {\n  return x + c(1);\n}\nsetDIO(g(2));",
         {"Compiler Error (line: 2): " + recursive("c")}},
    };
    for (const auto& [source, expected] : cases) {
        SCOPED_TRACE(source);
        EXPECT_EQ(compileMessages(source), expected);
    }
}

// f0 adds 1 to its argument, every later f(k) adds 1 to f(k - 1) of it.
std::string chainOfFunctions(int depth) {
    std::string text = "var f0(var x) { return x + 1; }\n";
    for (int k = 1; k < depth; ++k) {
        text += "var f" + std::to_string(k) + "(var x) { return f" + std::to_string(k - 1) + "(x) + 1; }\n";
    }
    return text + "setUserReg(0, f" + std::to_string(depth - 1) + "(getUserReg(1)));\n";
}

TEST(UserFunctionsTest, ChainsOfFunctionsCompileAndTooDeepOnesNameTheirChain) {
    // Deeper than a default thread's stack holds while the calls expand one inside the other.
    const testing::ProgramEffects effects = testing::programEffects(chainOfFunctions(2500), {{1, 3}});
    EXPECT_EQ(effects.stores, std::vector<std::string>{"user 0 2503"});

    CompileLimits shallow;
    shallow.evaluationDepth = 1000;
    testing::CompileSession session;
    const std::vector<std::string> messages =
        testing::messageTexts(testing::generate(chainOfFunctions(1000), 0, shallow));
    ASSERT_EQ(messages.size(), 1u) << ::testing::PrintToString(messages);
    EXPECT_TRUE(messages.front().starts_with("Compiler Error (line: 1001): user function calls nested too deep to "
                                             "expand: f999 (line 1001) > f998 (line 1000) > f997 (line 999) > ... > "))
        << messages.front();
}

TEST(UserFunctionsTest, ACallOfAnEmptyFunctionLeavesNoEndLabelBehind) {
    // The call of e has no body to end; its end label must not outlive it, or main's return would jump to
    // a label that is never placed.
    testing::CompileSession session;
    const testing::Generated generated =
        testing::generate("void e() { }\nvoid f() { e(); }\nvoid main() { setDIO(1); return; }");
    EXPECT_EQ(generated.failure, "") << ::testing::PrintToString(testing::messageTexts(generated));
    EXPECT_EQ(testing::messageTexts(generated), std::vector<std::string>{"Warning (line: 1): function 'e' is empty"});
    EXPECT_EQ(generated.program, (std::vector<std::string>{"\taddi R1, R0, 1", "\tst R1, 32"}));
}

TEST(UserFunctionsTest, ARefusedArgumentIsReportedAtTheOutermostCallThatPassedItByName) {
    const char* const functions = "void inner(const n) {\n  waitDemodSample(n);\n}\n"
                                  "void outer(const m) {\n  inner(m);\n}\n";
    const std::string refused = "waitDemodSample expects 1 to 8 as argument";
    EXPECT_EQ(compileMessages(std::string(functions) + "outer(9);\n"),
              std::vector<std::string>{"Compiler Error (line: 7): " + refused});
    // Passed as an expression, the value is traced only to the call that computed it.
    EXPECT_EQ(compileMessages("void inner(const n) {\n  waitDemodSample(n);\n}\n"
                              "void outer(const m) {\n  inner(m + 1);\n}\nouter(8);\n"),
              std::vector<std::string>{"Compiler Error (line: 5): " + refused});
    // A literal inside the body is reported where it is written.
    EXPECT_EQ(compileMessages("void inner(const n) {\n  waitDemodSample(9);\n}\ninner(1);\n"),
              std::vector<std::string>{"Compiler Error (line: 2): " + refused});
}

TEST(UserFunctionsTest, SignaturesAndArgumentNamesComeFromTheTree) {
    testing::CompileSession session;
    SyntaxNode* parameters = newListNode(newVariableNode("a"), newVariableNode("b"));
    parameters->children[0]->varType = CONST;
    parameters->children[1]->varType = WAVE;
    EXPECT_EQ(getSignature(parameters), "(CONST,WAVE)");
    EXPECT_EQ(getSignature(static_cast<const SyntaxNode*>(nullptr)), "()");
    EXPECT_EQ(getArgumentNames(parameters), (std::vector<std::string>{"a", "b"}));
    freeSyntaxTree(parameters);
    EXPECT_EQ(getSignature(EvalResultsPtr()), "");

    const auto global = std::make_shared<Resources>("global", nullptr);
    global->addFunction("f", "(CONST,STRING)", VOID);
    global->addFunction("f", "(WAVE)", VAR);
    const auto block = global->newChildScope("if");
    EXPECT_TRUE(block->hasFunction("f", "(CVAR,STRING)"));
    EXPECT_TRUE(block->hasFunction("f", ""));
    EXPECT_FALSE(block->hasFunction("f", "(STRING,STRING)"));
    EXPECT_EQ(block->listFunctionCandidates("f"), "\tf(CONST,STRING)\n\tf(WAVE)\n");
    EXPECT_THROW(global->addFunction("f", "(VAR,STRING)", VOID), ResourcesException);
    EXPECT_NE(global->dump().find("f: f(WAVE)\n"), std::string::npos);
}

}  // namespace
}  // namespace kelvor
