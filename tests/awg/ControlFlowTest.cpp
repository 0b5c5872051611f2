/*
 * Compiles short sequencer programs and compares the assembly lines or the messages that come out,
 * for branches, loops, switches, labels, calls and deep expressions. A condition on a var is
 * decided at run time and becomes jumps, while one on a cvar or a literal can be decided during
 * the compile, which then keeps the chosen code or unrolls the loop; many programs come in both
 * forms to hold the two apart. Most sources pass through expectPrograms or expectMessages. Tests
 * that need a failure text, their own limits or a clock call generate or a Compiler directly.
 */
#include "CodeGenSupport.hpp"

#include "base/Clock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace kelvor {
namespace {

// The program compiles with exactly these messages (errors fail it).
void expectMessages(const std::string& source, const std::vector<std::string>& expected) {
    SCOPED_TRACE(source);
    // A new session for each source keeps the programs of a table apart. The comparison below
    // covers number and order of the messages, so an extra warning fails it as well.
    testing::CompileSession session;
    const testing::Generated generated = testing::generate(source);
    EXPECT_EQ(testing::messageTexts(generated), expected);
}

TEST(ControlFlowTest, RunTimeStatementsFollowTheirCodeTables) {
    // Expected lines include register and label numbers, so a change in the order of allocation
    // shows up here too. In the switches, n counts the default if there is one: two cases and a
    // default give 4 × 3 = 12, a lone case gives 4. Each entry ends with a jump to the end, so
    // cases do not fall through. The repeat counts down in a register of its own, which leaves x
    // unchanged, and tests for zero before the first pass.
    testing::expectPrograms({
        {"var x; if (x) { setDIO(1); }", {"\tbrz R1, end0", "if1:", "\taddi R2, R0, 1", "\tst R2, 32", "end0:"}},
        {"var x; if (x) { setDIO(1); } else { setDIO(2); }",
         {"\tbrz R1, else1", "if0:", "\taddi R2, R0, 1", "\tst R2, 32", "\tbrz R0, end2", "else1:", "\taddi R3, R0, 2",
          "\tst R3, 32", "end2:"}},
        // Constant values are loaded from R0 without code of their own; a VAR value is copied.
        {"var x; var y = x ? 3 : 4;",
         {"\tbrz R1, else0", "\taddi R3, R0, 3", "\tbrz R0, end1", "else0:", "\taddi R3, R0, 4", "end1:",
          "\taddi R2, R3, 0"}},
        {"var x; var y; var z = x ? y : 4;",
         {"\tbrz R1, else0", "\taddi R4, R2, 0", "\tbrz R0, end1", "else0:", "\taddi R4, R0, 4", "end1:",
          "\taddi R3, R4, 0"}},
        // 4 × n goes to the wait register 26; every entry, the default too, starts with the wait pair on
        // AWG_WAIT_TRIGGER (0x20000000, an immediate in two parts).
        {"var x; switch (x) { case 0: setDIO(1); case 1: setDIO(2); default: setDIO(3); }",
         {"\taddi R5, R0, 12", "\tst R5, 26", "\taddi R6, R1, 0", "\tbrz R6, case2", "\taddi R8, R1, -1",
          "\tbrz R8, case3", "\tnop ", "\tbrz R0, default1", "case2:", "\taddi R7, R0, 0", "\taddiu R7, R7, 131072",
          "\twtrig R7, R7", "\taddi R2, R0, 1", "\tst R2, 32", "\tbrz R0, end0", "case3:", "\taddi R9, R0, 0",
          "\taddiu R9, R9, 131072", "\twtrig R9, R9", "\taddi R3, R0, 2", "\tst R3, 32", "\tbrz R0, end0", "default1:",
          "\taddi R10, R0, 0", "\taddiu R10, R10, 131072", "\twtrig R10, R10", "\taddi R4, R0, 3", "\tst R4, 32",
          "\tbrz R0, end0", "end0:"}},
        // Without a default the jump to the default label lands on the end.
        {"var x; switch (x) { case 5: setDIO(1); }",
         {"\taddi R3, R0, 4", "\tst R3, 26", "\taddi R4, R1, -5", "\tbrz R4, case2", "\tnop ", "\tbrz R0, default1",
          "case2:", "\taddi R5, R0, 0", "\taddiu R5, R5, 131072", "\twtrig R5, R5", "\taddi R2, R0, 1", "\tst R2, 32",
          "\tbrz R0, end0", "default1:", "end0:"}},
        {"var x; while (x) { setDIO(1); }",
         {"while0:", "\tbrz R1, end2", "loop1:", "\taddi R2, R0, 1", "\tst R2, 32", "\tbrz R0, while0", "end2:"}},
        {"var x; do { setDIO(1); } while (x);",
         {"do0:", "\taddi R2, R0, 1", "\tst R2, 32", "while1:", "\tbrnz R1, do0", "end2:"}},
        // The step follows the body.
        {"var i; for (i = 0; i < 3; i++) { setDIO(i); }",
         {"\taddi R1, R0, 0", "for2:", "\tssr R2, R1", "\taddi R2, R2, -1", "\tandi R3, R1, 1", "\torr R2, R3",
          "\taddi R4, R0, 0", "\tbrgz R2, false3", "\taddi R4, R0, 1", "false3:", "\tbrz R4, end1", "body0:",
          "\tst R1, 32", "\taddi R5, R1, 0", "\taddi R1, R1, 1", "\tbrz R0, for2", "end1:"}},
        {"var x; repeat (x) { setDIO(1); }",
         {"\taddi R2, R1, 0", "\tbrz R2, end1", "loop0:", "\taddi R3, R0, 1", "\tst R3, 32", "\taddi R2, R2, -1",
          "\tbrgz R2, loop0", "end1:"}},
        {"repeat (0) { setDIO(1); }",
         {"\taddi R1, R0, 0", "\tbrz R1, end1", "loop0:", "\taddi R2, R0, 1", "\tst R2, 32", "\taddi R1, R1, -1",
          "\tbrgz R1, loop0", "end1:"}},
        {"var x; var y = !x;",
         {"\taddi R3, R0, 0", "\tbrz R1, nzero0", "\tbrz R0, end1", "nzero0:", "\taddi R3, R0, 1", "end1:",
          "\taddi R2, R3, 0"}},
        // A constant condition folds the loop's branch into a jump or into nothing.
        {"while (1) { setDIO(1); }",
         {"while0:", "loop1:", "\taddi R1, R0, 1", "\tst R1, 32", "\tbrz R0, while0", "end2:"}},
        {"while (0) { setDIO(1); }",
         {"while0:", "\tbrz R0, end2", "loop1:", "\taddi R1, R0, 1", "\tst R1, 32", "\tbrz R0, while0", "end2:"}},
        {"do { setDIO(1); } while (1);", {"do0:", "\taddi R1, R0, 1", "\tst R1, 32", "while1:", "\tbrz R0, do0", "end2:"}},
        {"loop: setDIO(1); goto loop;", {"_loop:", "\taddi R1, R0, 1", "\tst R1, 32", "\tbrz R0, _loop"}},
    });
}

// Each setDIO(k) makes the final value of k visible as an immediate, which tells which writes took
// effect. In the switch on 1, running the default and falling into case 1 would give 11, and
// falling through to case 2 would give 100; the expected 1 means that case 1 ran alone, on the
// initial 0.
TEST(ControlFlowTest, CompileTimeConditionsKeepOnlyTheChosenCodeAndWrites) {
    testing::expectPrograms({
        {"cvar k = 0; if (1) { k = 1; } else { k = 2; } setDIO(k);", {"\taddi R1, R0, 1", "\tst R1, 32"}},
        {"cvar k = 0; if (0) { k = 1; } else { k = 2; } setDIO(k);", {"\taddi R1, R0, 2", "\tst R1, 32"}},
        {"cvar k = 0; if (0) { k = 5; } setDIO(k);", {"\taddi R1, R0, 0", "\tst R1, 32"}},
        // The value not chosen is compiled in a dead scope: its increment does not last.
        {"cvar k = 0; var x = 1 ? 7 : k++; setDIO(k);", {"\taddi R1, R0, 7", "\taddi R2, R0, 0", "\tst R2, 32"}},
        {"cvar k = 0; var x = 0 ? k++ : 7; setDIO(k);", {"\taddi R1, R0, 7", "\taddi R2, R0, 0", "\tst R2, 32"}},
        // A default before the matching case leaves no write behind: only the chosen case runs live.
        {"cvar k = 0; switch (1) { default: k = 10; case 1: k = k + 1; case 2: k = 100; } setDIO(k);",
         {"\taddi R1, R0, 1", "\tst R1, 32"}},
        {"cvar k = 0; switch (3) { case 1: k = 1; default: k = 2; } setDIO(k);", {"\taddi R1, R0, 2", "\tst R1, 32"}},
        // Cases are chosen by integer value, as the run-time dispatch compares them.
        {"switch (1.0) { case 1: setDIO(1); default: setDIO(2); }", {"\taddi R3, R0, 1", "\tst R3, 32"}},
    });
    // The excluded branch is compiled for its messages; a body under a false if is not compiled at all.
    expectMessages("if (1) { setDIO(1); } else { setDIO(z); }",
                   {"Compiler Error (line: 1): tried to access unknown variable 'z'",
                    "Compiler Error (line: 1): setDIO expects a single CONST or VAR argument"});
    expectMessages("if (0) { setDIO(z); }", {});
}

TEST(ControlFlowTest, CvarLoopsUnrollPassByPass) {
    // Each pass is compiled anew with the current value as an immediate: the while loop yields 3,
    // 2 and 1, then stops at 0 with no jump left. Registers are not reused between passes, hence
    // R2, R4 and R6 in the for loop. A repeat over a cvar unrolls as well, whereas a repeat over a
    // literal keeps its run-time loop, as in the first test.
    testing::expectPrograms({
        {"cvar i; for (i = 0; i < 3; i++) { setDIO(i); }",
         {"\taddi R2, R0, 0", "\tst R2, 32", "\taddi R4, R0, 1", "\tst R4, 32", "\taddi R6, R0, 2", "\tst R6, 32"}},
        {"cvar i = 3; while (i) { setDIO(i); i--; }",
         {"while0:", "\taddi R1, R0, 3", "\tst R1, 32", "\taddi R2, R0, 2", "\tst R2, 32", "\taddi R3, R0, 1",
          "\tst R3, 32"}},
        // A do/while body is compiled once even when the condition is 0 from the start.
        {"cvar i = 0; do { setDIO(i); } while (i);", {"do0:", "\taddi R1, R0, 0", "\tst R1, 32", "while1:"}},
        {"cvar n = 2; repeat (n) { setDIO(5); }", {"\taddi R2, R0, 5", "\tst R2, 32", "\taddi R3, R0, 5", "\tst R3, 32"}},
    });
}

TEST(ControlFlowTest, UnrollingAllows1025PassesAndRefusesThe1026th) {
    // The loaded 1025 proves that the last allowed pass ran. The passes leave no instructions, yet
    // the register number has climbed to 1027.
    testing::expectPrograms({{"cvar i = 0; while (i < 1025) { i++; } setDIO(i);",
                              {"while0:", "\taddi R1027, R0, 1025", "\tst R1027, 32"}}});
    const std::string tooMany =
        "Compiler Error (line: 1): too many iterations to unroll this loop, use a CONST variable for infinite loop or a "
        "VAR variable for this many iterations";
    // All three loop forms share the limit: an empty for body counts as a pass, and so does the
    // first pass of a do/while, which runs before its condition is tested.
    expectMessages("cvar i = 0; while (i < 1026) { i++; }", {tooMany});
    expectMessages("cvar i; for (i = 0; i < 1026; i++) { }", {tooMany});
    expectMessages("cvar i = 0; do { i++; } while (i < 1026);", {tooMany});
}

TEST(ControlFlowTest, StatementErrorsAreReportedAndTheCompileGoesOn) {
    // Each entry is compiled by itself and lists all its messages. The switch with a repeated case
    // and a repeated default shows that the compile goes on after an error: both are reported in
    // one run. An empty switch gives a warning, not an error.
    const std::vector<std::pair<const char*, std::vector<std::string>>> cases{
        {"for (;;) { }", {"Compiler Error (line: 1): no valid argument for branch command"}},
        {"if (\"s\") { }", {"Compiler Error (line: 1): if expects a VAR or CONST argument"}},
        {"switch (\"s\") { case 1: }", {"Compiler Error (line: 1): switch expects a VAR or CONST argument"}},
        {"repeat (-1) { }", {"Compiler Error (line: 1): repeat just accepts no negative number of repetitions"}},
        {"repeat (\"s\") { }", {"Compiler Error (line: 1): repeat expects a VAR or CONST argument"}},
        {"var x; if (x) { break; }", {"Compiler Error (line: 1): break is not yet supported"}},
        {"var x; while (x) { continue; }", {"Compiler Error (line: 1): continue is not yet supported"}},
        {"var x; var z = x ? 1 : \"s\";", {"Compiler Error (line: 1): can't modify a STRING variable depending on a VAR"}},
        {"var x; switch (x) { case 1: setDIO(1); case 1: setDIO(2); default: setDIO(3); default: setDIO(4); }",
         {"Compiler Error (line: 1): redefined case 1", "Compiler Error (line: 1): redefined default case"}},
        {"var x; var y; switch (x) { case y: }", {"Compiler Error (line: 1): case needs to be a CONST"}},
        {"var x; switch (x) { setDIO(0); case 1: setDIO(1); }",
         {"Compiler Error (line: 1): required to define a case before any statement"}},
        {"var x; switch (x) { }",
         {"Warning (line: 1): switch statement contains no case statements and will, therefore, be ignored"}},
    };
    for (const auto& [source, expected] : cases) {
        expectMessages(source, expected);
    }
    // A case outside a switch cannot be compiled at all.
    testing::CompileSession session;
    // Called directly because expectMessages compares messages alone, and here the failure text
    // matters too.
    const testing::Generated stray = testing::generate("case 1: setDIO(1);");
    EXPECT_EQ(stray.failure, "SYNTAX ERROR");
    EXPECT_EQ(testing::messageTexts(stray),
              std::vector<std::string>{"Compiler Error (line: 1): case should only be called out of a switch statment"});
}

// Programs that once crashed the compiler, ran it for hours or compiled without a word end with a message.
TEST(ControlFlowTest, ProgramsBeyondWhatCompilesEndWithAMessage) {
    // Builds an expression that nests to the right: depth 2 gives "x + (x + (x));". The
    // parentheses keep the additions from being grouped from the left. The expression stands on
    // the second line of the source, which is the line the message names.
    const auto nested = [](int depth) {
        std::string text = "var x = getDIO();\nvar y = ";
        for (int level = 0; level < depth; ++level) {
            text += "x + (";
        }
        return text + "x" + std::string(static_cast<std::size_t>(depth), ')') + ";";
    };
    {
        // Deeper than the limit a compile is given; the default limit takes it.
        CompileLimits shallow;
        shallow.evaluationDepth = 1000;
        testing::CompileSession session;
        EXPECT_EQ(
            testing::messageTexts(testing::generate(nested(1500), 0, shallow)),
            std::vector<std::string>{"Compiler Error (line: 2): expression nested more than 1000 levels deep"});
    }
    expectMessages(nested(1500), {});
    // A function body is compiled again at each call, so a label inside it is defined twice after
    // two calls, and a function that calls itself is refused even when a run-time condition guards
    // the call. The two repeat limits differ because a cvar count is unrolled, at most 100000
    // times, while a literal count becomes a run-time counter, up to the largest signed 32-bit
    // value. An unclosed comment costs a warning, and the code before it still compiles.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
        {"a: setDIO(1);\na: setDIO(2);", {"Compiler Error (line: 2): label 'a' is defined more than once"}},
        {"void f() { here: setDIO(1); }\nf();\nf();",
         {"Compiler Error (line: 1): label 'here' is defined more than once"}},
        {"setDIO(1);\ngoto nowhere;", {"Compiler Error (line: 2): label 'nowhere' not found"}},
        {"void f() { f(); }\nf();",
         {"Compiler Error (line: 1): function 'f' calls itself; the sequencer has no call stack, recursion is not "
          "supported"}},
        {"void f(var n) {\n  if (n) { f(n - 1); }\n}\nf(getDIO());",
         {"Compiler Error (line: 2): function 'f' calls itself; the sequencer has no call stack, recursion is not "
          "supported"}},
        {"cvar n = 1000000000;\nrepeat (n) { setDIO(1); }",
         {"Compiler Error (line: 2): repeat count 1000000000 is out of range, at most 100000 repetitions"}},
        {"repeat (4294967295) { setDIO(1); }",
         {"Compiler Error (line: 1): repeat count 4294967295 is out of range, at most 2147483647 repetitions"}},
        {"wait(5000000000);", {"Compiler Error (line: 1): number out of range"}},
        {"setDIO(1);\n/* the rest\nsetDIO(2);",
         {"Warning (line: 2): comment not closed; everything after line 2 is ignored"}},
    };
    for (const auto& [source, expected] : cases) {
        expectMessages(source, expected);
    }
}

TEST(ControlFlowTest, ACompileStopsAtItsMemoryAndTimeLimits) {
    // Sets limits and clock before compile and returns the first message, so each caller can check
    // which limit stopped the program.
    const auto compileWith = [](const CompileLimits& limits, Clock clock) {
        testing::CompileSession session;
        setTargetAndLanguage("quillan", "en");
        Compiler compiler;
        compiler.setWavetable(std::make_shared<Wavetable>());
        compiler.limits = limits;
        compiler.clock = std::move(clock);
        // The count of 20000 lies below the 100000 allowed for unrolling, so the repeat itself is
        // accepted. Each pass emits a load and a store, about 40000 instructions in all, which
        // leaves ample room for either limit to strike midway.
        EXPECT_THROW(compiler.compile("cvar n = 20000;\nrepeat (n) { setDIO(1); }"), CompilerException);
        // An empty list becomes an empty string, so a missing message shows as a failed comparison
        // instead of a call to front() on an empty vector.
        return compiler.getMessages().empty() ? std::string() : compiler.getMessages().front().toString();
    };
    CompileLimits small;
    small.asmEntries = 1000;
    EXPECT_EQ(compileWith(small, Clock{}),
              "Compiler Error (line: 2): compilation stopped: the program grows beyond the memory of a compile");
    ManualTime time;
    // Every reading moves the time on by one second, so the time limit is reached after a number
    // of readings, without real waiting and whatever the speed of the machine. The lambda holds
    // the time by reference, so it has to outlive the clock.
    const Clock slow([&time] {
        time += std::chrono::seconds(1);
        return time.now();
    });
    // With the default limits the same program is not stopped for its size, which leaves the clock
    // as the cause.
    EXPECT_EQ(compileWith(CompileLimits{}, slow),
              "Compiler Error (line: 2): compilation stopped: the compile takes too long");
}

TEST(ControlFlowTest, OperatorChainsCompileAsDeepAsTheyAreLong) {
    std::string source = "var x = getDIO();\nvar y = x";
    // Even terms append " - 1" and odd ones " + x", giving x - 1 + x - 1 and so on. Such a chain
    // groups from the left, so each term puts one more operator on top of all earlier ones and the
    // tree gets 15000 levels deep without a single parenthesis.
    for (int term = 0; term < 15000; ++term) {
        source += term % 2 ? " + x" : " - 1";
    }
    source += ";\nsetDIO(y);";
    testing::CompileSession session;
    const testing::Generated generated = testing::generate(source, -1);
    // The generated code is not compared; the test asks that the compile ends without a failure
    // and without any message.
    EXPECT_EQ(generated.failure, "");
    EXPECT_EQ(testing::messageTexts(generated), std::vector<std::string>{});
}

}  // namespace
}  // namespace kelvor
