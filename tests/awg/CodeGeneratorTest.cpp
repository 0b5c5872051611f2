/*
 * Checks what the code generator makes of small programs: the exact assembly lines, and the
 * messages when a program is refused. Sources are compiled without optimisation, so expected lines
 * show the registers in the order in which they were handed out, with the fixed opening and
 * closing lines cut off. The helper expectPrograms() opens a session for each source, so a test
 * that calls it must hold none, while a test that calls generate() directly needs its own. The
 * later tests cover type combination, subtype merging and the predefined constants without
 * compiling anything.
 */
#include "CodeGenSupport.hpp"
#include "awg/PredefinedConstants.hpp"
#include "awg/Resources.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace kelvor {
namespace {

using Lines = std::vector<std::string>;
using testing::expectPrograms;

// A declared variable takes its register before its initial value is worked out, so in "var y = x
// + 1" y is R2, the sum is built in R3, and a last addi copies it over. Operations on constants
// alone are folded and leave only the load of the result.
TEST(CodeGeneratorTest, ArithmeticFoldsConstantsAndEmitsForRegisters) {
    // Multiplication adds up shifted copies: for x * 5, R4 starts as x, R5 holds 4x and their sum
    // is 5x, while the last shift into R6 does not enter the result. Shift counts of constants are
    // masked to 5 bits, so 33 shifts by 1, and a negative count shifts the other way. Large
    // constants are split into the low 12 bits and the rest: 600000 is 146 * 4096 + 1984.
    expectPrograms({
        {"var x = 5;", {"\taddi R1, R0, 5"}},
        {"var x; var y = x + 1;", {"\taddi R3, R1, 1", "\taddi R2, R3, 0"}},
        {"var x; var y = 1 - x;", {"\taddi R3, R0, 1", "\tsubr R3, R1", "\taddi R2, R3, 0"}},
        {"var x; var y; var z = x - y;", {"\taddi R4, R1, 0", "\tsubr R4, R2", "\taddi R3, R4, 0"}},
        {"var x; var y = x * 1;", {"\taddi R3, R1, 0", "\taddi R2, R3, 0"}},
        {"var x; var y = x * 2;", {"\tssl R3, R1", "\taddi R2, R3, 0"}},
        {"var x; var y = x * 5;",
         {"\taddi R4, R1, 0", "\tssl R3, R1", "\tssl R5, R3", "\taddr R4, R5", "\tssl R6, R5", "\taddi R2, R4, 0"}},
        {"var x; var y = x << 3;", {"\tssl R3, R1", "\tssl R3, R3", "\tssl R3, R3", "\taddi R2, R3, 0"}},
        {"var x; var y = x >> -2;", {"\tssl R3, R1", "\tssl R3, R3", "\taddi R2, R3, 0"}},
        {"var x; var y = x >> 0;", {"\taddi R3, R1, 0", "\taddi R2, R3, 0"}},
        {"var x; var y = x++;", {"\taddi R3, R1, 0", "\taddi R1, R1, 1", "\taddi R2, R3, 0"}},
        {"var x; var y = --x;", {"\taddi R1, R1, -1", "\taddi R2, R1, 0"}},
        {"var x; var y = -x;", {"\taddi R3, R0, 0", "\tsubr R3, R1", "\taddi R2, R3, 0"}},
        {"var x; var y = ~x;", {"\taddi R3, R0, -1", "\tsubr R3, R1", "\taddi R2, R3, 0"}},
        // Constants are seen through the register that setDIO loads them into.
        {"setDIO(3 + 4 * 2);", {"\taddi R1, R0, 11", "\tst R1, 32"}},
        {"setDIO(1 << 3);", {"\taddi R1, R0, 8", "\tst R1, 32"}},
        {"setDIO(16 >> -2);", {"\taddi R1, R0, 64", "\tst R1, 32"}},
        {"setDIO(1 << 33);", {"\taddi R1, R0, 2", "\tst R1, 32"}},
        {"setDIO(-8 >> 1);", {"\taddi R1, R0, -4", "\tst R1, 32"}},
        {"setDIO(7 % 3);", {"\taddi R1, R0, 1", "\tst R1, 32"}},
        {"setDIO(6 & 3 | 8);", {"\taddi R1, R0, 10", "\tst R1, 32"}},
        {"setDIO(~0 & 255);", {"\taddi R1, R0, 255", "\tst R1, 32"}},
        {"setDIO(AWG_DEMODRATEMAX_TRIGGER1);", {"\taddi R1, R0, 8192", "\tst R1, 32"}},
        {"cvar k = 1; k = k + 1; setDIO(k);", {"\taddi R1, R0, 2", "\tst R1, 32"}},
        {"setDIO(600000);", {"\taddi R1, R0, 1984", "\taddiu R1, R1, 146", "\tst R1, 32"}},
        {"setDIO(-600000);", {"\taddi R1, R0, 2112", "\taddiu R1, R1, 1048429", "\tst R1, 32"}},
    });
}

// The result register is first set to one outcome, and a branch then skips the instruction that
// sets the other. For x < 1 the test is x > 0 with the two outcomes swapped, whereas x <= 5
// computes x > 5 and flips the result with xnori and -2, which turns 1 into 0 and 0 into 1.
TEST(CodeGeneratorTest, ComparisonsBranchOnAScratchRegister) {
    // Worked values for x < 5: with x = 5 the halves differ by 2 - 2 = 0, the low bit makes it 1,
    // and the branch leaves the result 0; with x = 4 both parts are 0 and the result becomes 1.
    // For x > y with 3 and 2 the halves tie at 1, and 3 & ~2 & 1 = 1 decides. The && case turns
    // both operands into 0 or 1 before andr, so both are always evaluated; without that, 1 and 2
    // would give 0.
    expectPrograms({
        // x - 0 cannot overflow: against 0 the difference is the scratch value.
        {"var x; var q = x > 0;",
         {"\taddi R3, R1, 0", "\taddi R4, R0, 1", "\tbrgz R3, true0", "\taddi R4, R0, 0", "true0:",
          "\taddi R2, R4, 0"}},
        {"var x; var q = x < 1;",
         {"\taddi R3, R1, 0", "\taddi R4, R0, 0", "\tbrgz R3, false0", "\taddi R4, R0, 1", "false0:",
          "\taddi R2, R4, 0"}},
        // Any other difference can: the halves' difference cannot, and the low bits decide a tie. x > 5 is
        // (x >> 1) - 2 > 0 (5 is odd); x < 5 is not x > 4, (x >> 1) - 2 with x's low bit or-ed in.
        {"var x; var q = x > 5;",
         {"\tssr R3, R1", "\taddi R3, R3, -2", "\taddi R4, R0, 1", "\tbrgz R3, true0", "\taddi R4, R0, 0", "true0:",
          "\taddi R2, R4, 0"}},
        {"var x; var q = x < 5;",
         {"\tssr R3, R1", "\taddi R3, R3, -2", "\tandi R4, R1, 1", "\torr R3, R4", "\taddi R5, R0, 0",
          "\tbrgz R3, false0", "\taddi R5, R0, 1", "false0:", "\taddi R2, R5, 0"}},
        {"var x; var q = 5 > x;",
         {"\tssr R3, R1", "\taddi R3, R3, -2", "\tandi R4, R1, 1", "\torr R3, R4", "\taddi R5, R0, 0",
          "\tbrgz R3, false0", "\taddi R5, R0, 1", "false0:", "\taddi R2, R5, 0"}},
        {"var x; var q = x <= 5;",
         {"\tssr R3, R1", "\taddi R3, R3, -2", "\taddi R4, R0, 1", "\tbrgz R3, true0", "\taddi R4, R0, 0", "true0:",
          "\txnori R5, R4, -2", "\taddi R2, R5, 0"}},
        // x > y: ((x >> 1) - (y >> 1)) | (x & ~y & 1).
        {"var x; var y; var q = x > y;",
         {"\tssr R4, R1", "\tssr R5, R2", "\tsubr R4, R5", "\txnori R5, R2, 0", "\tandr R5, R1", "\tandi R5, R5, 1",
          "\torr R4, R5", "\taddi R6, R0, 1", "\tbrgz R4, true0", "\taddi R6, R0, 0", "true0:", "\taddi R3, R6, 0"}},
        {"var x; var y; var q = x == y;",
         {"\taddi R4, R1, 0", "\tsubr R4, R2", "\taddi R5, R0, 1", "\tbrz R4, true0", "\taddi R5, R0, 0", "true0:",
          "\taddi R3, R5, 0"}},
        {"var x; var q = x == 3000000000;",
         {"\taddi R4, R0, 3584", "\taddiu R4, R4, 732421", "\taddi R3, R1, 0", "\tsubr R3, R4", "\taddi R5, R0, 1",
          "\tbrz R3, true0", "\taddi R5, R0, 0", "true0:", "\taddi R2, R5, 0"}},
        // "<" and ">" take their scratch register at once, also when they fold.
        {"setDIO(2 < 3);", {"\taddi R2, R0, 1", "\tst R2, 32"}},
        {"var x; var q = x & 6;", {"\tandi R3, R1, 6", "\taddi R2, R3, 0"}},
        {"var x; var q = (1 < 2) & x;",
         {"\taddi R4, R0, 0", "\tbrz R1, bool0", "\taddi R4, R0, 1", "bool0:", "\taddi R2, R4, 0"}},
        {"var x; var y; var q = x && y;",
         {"\taddi R4, R0, 0", "\tbrz R1, bool0", "\taddi R4, R0, 1", "bool0:", "\taddi R5, R0, 0", "\tbrz R2, bool1",
          "\taddi R5, R0, 1", "bool1:", "\taddi R6, R4, 0", "\tandr R6, R5", "\taddi R3, R6, 0"}},
    });
}

TEST(CodeGeneratorTest, AConstantEqualToAVariableCompilesLikeTheVariableFirst) {
    // A constant on the left was subtracted as a negated immediate, which 3000000000 has none of: the
    // comparison then tested against 0x80000000 with a warning.
    testing::CompileSession session;
    // The exact lines of this order are already fixed in the comparison test above, so equality
    // with them fixes the other order too.
    const testing::Generated right = testing::generate("var x; var q = x == 3000000000;");
    const testing::Generated left = testing::generate("var x; var q = 3000000000 == x;");
    EXPECT_EQ(left.program, right.program);
    EXPECT_TRUE(left.messages.empty()) << ::testing::PrintToString(testing::messageTexts(left));
}

// The sign of y in R2 picks the loop. A positive count jumps to shift0 and shifts left, 0 goes
// straight to the end, and a negative count is negated and shifts right. With y = 33 the mask
// leaves 1 and the loop runs once; with y = 32 it leaves 0, and as the loop tests only after
// shifting, the early brz is what prevents one shift too many. The brz on R0 is taken every time,
// which keeps the right shift from running on into the left one.
TEST(CodeGeneratorTest, RunTimeShiftsTestTheMaskedCountBeforeShifting) {
    // A count that is a non-zero multiple of 32 masks to 0: each loop leaves before its first shift.
    expectPrograms({{"var x; var y; var z = x << y;",
                     {"\taddi R4, R1, 0",   "\tbrgz R2, shift0",  "\tbrz R2, end1",     "\taddi R5, R0, 0",
                      "\tsubr R5, R2",      "\tandi R5, R5, 31",  "\tbrz R5, end1",     "iloop2:",
                      "\tssr R4, R4",       "\taddi R5, R5, -1",  "\tbrgz R5, iloop2",  "\tbrz R0, end1",
                      "shift0:",            "\tandi R5, R2, 31",  "\tbrz R5, end1",     "loop3:",
                      "\tssl R4, R4",       "\taddi R5, R5, -1",  "\tbrgz R5, loop3",   "end1:",
                      "\taddi R3, R4, 0"}}});
}

TEST(CodeGeneratorTest, AnEmptyStatementAddsNothing) {
    // A lone ";" is an absent list element: it used to drop the statement before it with "broken list".
    testing::CompileSession session;
    // The sources differ only in where the empty statement or block stands: after, before, or
    // several in a row. All must give the single nop of wait(1).
    for (const char* source : {"wait(1);;", ";wait(1);", "wait(1);{}", "wait(1);;;"}) {
        SCOPED_TRACE(source);
        const testing::Generated generated = testing::generate(source);
        EXPECT_EQ(generated.program, Lines{"\tnop "});
        EXPECT_TRUE(generated.messages.empty()) << ::testing::PrintToString(testing::messageTexts(generated));
    }
}

TEST(CodeGeneratorTest, ErrorsAreReportedAtTheirLineAndFailTheCompile) {
    // The expected lists are complete and in order. One mistake can lead to a second message,
    // because evaluation goes on after an error and the enclosing call then misses its argument.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"var x;\nvar y = x * x;", {"Compiler Error (line: 2): can't multiply a VAR and a VAR variable"}},
        {"var x;\nvar y = x / 2;", {"Compiler Error (line: 2): division is not supported for VAR, only for CONST"}},
        {"var x;\nvar y = x * 2.5;",
         {"Compiler Error (line: 2): a VAR variable can just be multiplied with a natural number"}},
        // The failed operand leaves setDIO without argument.
        {"setDIO(7 / 0);", {"Compiler Error (line: 1): division by zero",
                            "Compiler Error (line: 1): setDIO expects a single CONST or VAR argument"}},
        // The remainder of a division by zero is no number: refused like the division.
        {"setDIO(7 % 0);", {"Compiler Error (line: 1): division by zero",
                            "Compiler Error (line: 1): setDIO expects a single CONST or VAR argument"}},
        {"string s = \"ab\" - \"cd\";", {"Compiler Error (line: 1): can't subtract variables of type STRING and STRING"}},
        {"var x = y;", {"Compiler Error (line: 1): tried to access unknown variable 'y'"}},
        {"var M_PI;", {"Compiler Error (line: 1): tried to define 'M_PI' but it is already defined"}},
        {"const c = 2;\nc = 3;", {"Compiler Error (line: 2): tried to modify CONST value"}},
        {"var x;\nx = \"t\";", {"Compiler Error (line: 2): can't assign a STRING to a VAR variable"}},
        // The refused operator still has the combined type, a VAR without register.
        {"var x;\nvar y = x ^ 1;", {"Compiler Error (line: 2): XOR operations are not supported",
                                    "Compiler Error (line: 2): addi command without valid register"}},
        {"wait(-1);", {"Compiler Error (line: 1): wait expects a positive argument"}},
        {"wait(1, 2);", {"Compiler Error (line: 1): wait expects a VAR or CONST as argument"}},
        {"foo(1);", {"Compiler Error (line: 1): calling unknown function 'foo'"}},
        {"setDIO(sqrt(4, 2));", {"Compiler Error (line: 1): calling unknown function 'sqrt'",
                                 "Compiler Error (line: 1): setDIO expects a single CONST or VAR argument"}},
    };
    for (const auto& [source, expected] : cases) {
        SCOPED_TRACE(source);
        // Opened anew in each pass, so that every source starts from a reset state and the lock is
        // free again before the next pass takes it.
        testing::CompileSession session;
        const testing::Generated generated = testing::generate(source);
        // The exception carries this text for errors of meaning as well, not just for those of
        // syntax; only the messages tell them apart.
        EXPECT_EQ(generated.failure, "SYNTAX ERROR");
        EXPECT_EQ(testing::messageTexts(generated), expected);
    }
}

TEST(CodeGeneratorTest, ParseErrorsEndTheCompileBeforeEvaluation) {
    testing::CompileSession session;
    const testing::Generated generated = testing::generate("var x = ;\nvar y = z;");
    EXPECT_EQ(generated.failure, "SYNTAX ERROR");
    ASSERT_EQ(generated.messages.size(), 1u);
    EXPECT_EQ(generated.messages.front().line, 1);
    // The text stays empty because compile() threw before it could return one.
    EXPECT_EQ(generated.asmText, "");
}

TEST(CodeGeneratorTest, AProgramWithoutTreeCompilesToNothing) {
    testing::CompileSession session;
    // Not even the start label and the closing code are emitted when the source holds no
    // statement.
    for (const char* source : {"", "// only a comment\n", "/* block */"}) {
        const testing::Generated generated = testing::generate(source);
        EXPECT_EQ(generated.failure, "");
        EXPECT_EQ(generated.asmText, "");
    }
}

TEST(CodeGeneratorTest, TheSameWarningOnOneLineIsListedOnce) {
    testing::CompileSession session;
    // sqrt(-1) is not a number, which no immediate holds.
    const testing::Generated generated =
        testing::generate("var x = sqrt(-1); var y = sqrt(-1);\nvar z = sqrt(-1);");
    EXPECT_EQ(testing::messageTexts(generated),
              (std::vector<std::string>{"Warning (line: 1): undefined value, out of range",
                                        "Warning (line: 2): undefined value, out of range"}));
    EXPECT_EQ(generated.failure, "");
}

TEST(CodeGeneratorTest, CombineVarTypesFollowsItsTable) {
    // Marks the pairs that must throw instead of giving a type.
    constexpr int32_t E = -1;
    const std::array<int32_t, 9> types{NOTYPE, VOID, VAR, STRING, CONST, CVAR, WAVE, BOOL, INT32};
    // Rows stand for the first argument and columns for the second, both in the order of the types
    // list. The order of the arguments matters: STRING with CONST gives STRING, but CONST with
    // STRING gives WAVE, and VOID with CONST gives VAR, but CONST with VOID gives VOID. BOOL and
    // INT32 combine with nothing, not even with themselves.
    const std::array<std::array<int32_t, 9>, 9> expected{{
        {NOTYPE, VOID, VAR, STRING, CONST, CVAR, WAVE, E, E},
        {VOID, VOID, VAR, STRING, VAR, VAR, WAVE, E, E},
        {VAR, VOID, VAR, STRING, VAR, VAR, WAVE, E, E},
        {STRING, VOID, VAR, STRING, STRING, STRING, WAVE, E, E},
        {CONST, VOID, VAR, WAVE, CONST, CVAR, WAVE, E, E},
        {CVAR, VOID, VAR, WAVE, CVAR, CVAR, WAVE, E, E},
        {WAVE, VOID, VAR, WAVE, WAVE, WAVE, WAVE, E, E},
        {E, E, E, E, E, E, E, E, E},
        {E, E, E, E, E, E, E, E, E},
    }};
    testing::CompileSession session;
    setTargetAndLanguage("quillan", "en");
    for (std::size_t row = 0; row < types.size(); ++row) {
        for (std::size_t column = 0; column < types.size(); ++column) {
            SCOPED_TRACE(varTypeToString(types[row]) + " with " + varTypeToString(types[column]));
            if (expected[row][column] == E) {
                // Written out as a try block because the message is checked as well, and it must
                // name the two types in the order they were passed.
                try {
                    combineVarTypes(types[row], types[column]);
                    ADD_FAILURE() << "no exception";
                } catch (const VarTypeException& e) {
                    EXPECT_EQ(std::string(e.what()), "can't combine variables of type " + varTypeToString(types[row]) +
                                                         " and " + varTypeToString(types[column]));
                }
            } else {
                EXPECT_EQ(combineVarTypes(types[row], types[column]), expected[row][column]);
            }
        }
    }
    // An unlisted code behaves as BOOL.
    EXPECT_THROW(combineVarTypes(3, VAR), VarTypeException);
}

TEST(CodeGeneratorTest, SubTypesMergeLoneCodesFirst) {
    // A subtype of 0 gives way to the other one in either position. Two equal codes do not simply
    // stay: 20 with 20 merges to 0.
    EXPECT_EQ(mergeSubTypes(0, 20), 20);
    EXPECT_EQ(mergeSubTypes(20, 0), 20);
    EXPECT_EQ(mergeSubTypes(17, 19), 19);
    EXPECT_EQ(mergeSubTypes(20, 17), 17);
    EXPECT_EQ(mergeSubTypes(20, 20), 0);
}

TEST(PredefinedConstantsTest, SeventySevenNamesEndingWithTheTruthValues) {
    // Asserted first, since the check of entry 75 below needs the table to be that long.
    ASSERT_EQ(predefinedConstants.size(), 77u);
    EXPECT_STREQ(predefinedConstants.back().name, "false");
    EXPECT_STREQ(predefinedConstants[75].name, "true");
    for (const PredefinedConstant& constant : predefinedConstants) {
        SCOPED_TRACE(constant.name);
        const bool truthValue = std::string(constant.name) == "true" || std::string(constant.name) == "false";
        EXPECT_EQ(constant.subType, truthValue ? BOOL : 0);
        // Comparing addresses shows that the lookup returns the table's own entry. It also rules
        // out repeated names, because a lookup can find only one of two equal names and the other
        // entry would fail here.
        EXPECT_EQ(findPredefinedConstant(constant.name), &constant);
    }
    // The lookup minds upper and lower case.
    EXPECT_EQ(findPredefinedConstant("awg_chan1"), nullptr);
}

TEST(PredefinedConstantsTest, EveryScopeReadsThemAndNoneRedeclaresThem) {
    testing::CompileSession session;
    setTargetAndLanguage("quillan", "en");
    const auto global = std::make_shared<Resources>("global", nullptr);
    // A nested scope is tested next to the global one, since the constants must count as declared
    // in each scope itself and not just be found through its parent.
    const auto child = global->newChildScope("block");
    const std::pair<const char*, double> values[] = {
        {"AWG_DEMODRATEMAX_TRIGGER1", 8192}, {"AWG_DEMODRATE_TRIGGER1", 8192}, {"AWG_TIME_TRIGGER", -2147483648.0},
        {"AWG_OSC_PHASE_MIDDLE", 0},         {"AWG_RATE_1800MHZ", 0},          {"M_PI", 3.141592653589793},
        {"true", 1},                         {"false", 0},
    };
    for (const auto& [name, value] : values) {
        SCOPED_TRACE(name);
        for (const auto& scope : {global, child}) {
            EXPECT_TRUE(scope->isDeclaredHere(name));
            EXPECT_EQ(scope->readConst(name).value.toDouble(), value);
            // Declaring a variable and writing a constant are both refused under a predefined
            // name, in either scope.
            EXPECT_THROW(scope->declareVar(name), ResourcesException);
            EXPECT_THROW(scope->writeConst(name, 1, 0, false), ResourcesException);
        }
    }
    // The truth values keep their BOOL subtype when they are read through a scope.
    EXPECT_EQ(child->readConst("true").subType, BOOL);
    // The dump lists only what the program declared.
    EXPECT_EQ(child->dump().substr(child->dump().find('\n') + 1), "------------------------------------\n\n");
}

}  // namespace
}  // namespace kelvor
