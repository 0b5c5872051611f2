/*
 * Checks the built-in functions one call at a time: the assembly they emit, the values or nodes
 * they return, and their errors and warnings. Each call() starts with a new scope, so expected
 * registers count from R1 however many calls a test makes. One CompileSession per test guards the
 * shared compiler state around all of them. The last test asks MathCompiler directly for results,
 * domain limits and argument counts.
 */
#include "AwgTestSupport.hpp"
#include "BuiltinCallSupport.hpp"
#include "awg/AsmCommands.hpp"
#include "awg/CustomFunctions.hpp"
#include "awg/FlowNode.hpp"
#include "awg/MathCompiler.hpp"
#include "awg/Resources.hpp"
#include "awg/TargetParameters.hpp"
#include "awg/Wavetable.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kelvor {
namespace {

using testing::Call;
using testing::call;
using testing::constant;
using testing::variable;

using Lines = std::vector<std::string>;

TEST(BuiltinsTest, WaitUsesNopsUpToTheOverheadAndTheTimerBeyond) {
    testing::CompileSession session;
    // Up to 6 cycles become that many nops, with fractions cut off, so 2.7 gives two. Beyond that
    // the timer is loaded with the count less 6: 1000 gives 994 and 7 gives 1. The value 6.3 is
    // already over the limit and loads 0. A variable's count is unknown here, so its register is
    // stored as it is, without the subtraction.
    const std::pair<EvalResultValue, Lines> cases[] = {
        {constant(0), {}},
        {constant(3), {"\tnop ", "\tnop ", "\tnop "}},
        {constant(2.7), {"\tnop ", "\tnop "}},
        {constant(6), Lines(6, "\tnop ")},
        {constant(7), {"\taddi R1, R0, 0", "\taddiu R1, R1, 131072", "\taddi R2, R0, 1", "\tst R2, 26", "\twtrig R1, R1"}},
        {constant(6.3), {"\taddi R1, R0, 0", "\taddiu R1, R1, 131072", "\taddi R2, R0, 0", "\tst R2, 26", "\twtrig R1, R1"}},
        {constant(1000), {"\taddi R1, R0, 0", "\taddiu R1, R1, 131072", "\taddi R2, R0, 994", "\tst R2, 26", "\twtrig R1, R1"}},
        {variable(9), {"\taddi R1, R0, 0", "\taddiu R1, R1, 131072", "\tst R9, 26", "\twtrig R1, R1"}},
        {variable(9, SUBTYPE_PARAMETER), {}},
    };
    for (const auto& [argument, expected] : cases) {
        // The leading colons are needed: inside this namespace, plain testing means
        // kelvor::testing and not GoogleTest.
        SCOPED_TRACE(::testing::PrintToString(expected));
        const Call result = call("wait", {argument});
        EXPECT_EQ(result.error, "");
        EXPECT_EQ(result.lines, expected);
        EXPECT_TRUE(result.values.empty());
    }
    EXPECT_EQ(call("wait", {constant(1, SUBTYPE_BOOL)}).warnings, "wait called with logical value instead of cycle count");
    // The index counts from 0, so 0 blames the first argument.
    const Call negative = call("wait", {constant(-1)});
    EXPECT_EQ(negative.error, "wait expects a positive argument");
    EXPECT_EQ(negative.argumentIndex, 0);
    EXPECT_EQ(call("wait", {}).error, "wait expects a VAR or CONST as argument");
    EXPECT_EQ(call("wait", {EvalResultValue(STRING, 0, Value("x"), -1)}).error, "wait expects a VAR or CONST as argument");
}

TEST(BuiltinsTest, DigitalIoIdAndUserRegisters) {
    testing::CompileSession session;
    EXPECT_EQ(call("getDIO", {}).lines, Lines{"\tld R1, 32"});
    EXPECT_EQ(call("getDIO", {}).values.front().reg, 1);
    EXPECT_EQ(call("getDIO", {constant(1)}).error, "getDIO expects no arguments");
    // A constant first needs a register to be stored from, while a variable is stored straight
    // from its own, as in the case with R5 below.
    EXPECT_EQ(call("setDIO", {constant(3)}).lines, (Lines{"\taddi R1, R0, 3", "\tst R1, 32"}));
    EXPECT_EQ(call("setDIO", {constant(3)}).values.front().type, VOID);
    EXPECT_EQ(call("setDIO", {variable(5)}).lines, Lines{"\tst R5, 32"});
    EXPECT_EQ(call("setDIO", {EvalResultValue(STRING, 0, Value("a"), -1)}).error,
              "setDIO expects a single CONST or VAR argument");
    // setID returns no value at all, unlike setDIO, which returns one of type VOID.
    const Call id = call("setID", {constant(7)});
    EXPECT_EQ(id.lines, (Lines{"\taddi R1, R0, 7", "\tst R1, 33"}));
    EXPECT_TRUE(id.values.empty());
    // The value goes to its register first. Then 11 is written to 16 and the register number to
    // 17, and the trap comes last, after everything has been stored. R1 can be loaded again each
    // time because its former content is already stored.
    EXPECT_EQ(call("setUserReg", {constant(2), constant(5)}).lines,
              (Lines{"\taddi R1, R0, 5", "\tst R1, 2", "\taddi R1, R0, 11", "\tst R1, 16", "\taddi R1, R0, 2",
                     "\tst R1, 17", "\ttrap "}));
    EXPECT_EQ(call("setUserReg", {constant(2), variable(8)}).lines,
              (Lines{"\tst R8, 2", "\taddi R1, R0, 11", "\tst R1, 16", "\taddi R1, R0, 2", "\tst R1, 17", "\ttrap "}));
    EXPECT_EQ(call("setUserReg", {constant(2)}).error, "setUserReg expects exactly two arguments");
    EXPECT_EQ(call("setUserReg", {variable(3), constant(1)}).error, "setUserReg expects a CONST as first argument");
    EXPECT_EQ(call("setUserReg", {constant(2), EvalResultValue(STRING, 0, Value("s"), -1)}).error,
              "setUserReg expects a VAR or CONST as second argument");
    for (const double accepted : {15.0, 16.0, 1023.0}) {
        EXPECT_EQ(call("getUserReg", {constant(accepted)}).error, "");
    }
    const Call beyond = call("getUserReg", {constant(1024)});
    EXPECT_EQ(beyond.error, "getUserReg register arguments must be in the range of 0 to 15");
    EXPECT_EQ(beyond.argumentIndex, 0);
    // The old names still emit the code of the new ones and add a warning.
    const Call deprecated = call("getUser", {constant(3)});
    EXPECT_EQ(deprecated.lines, Lines{"\tld R1, 3"});
    EXPECT_EQ(deprecated.warnings, "getUser function is deprecated, please use getUserReg\n");
    EXPECT_EQ(call("setUser", {constant(3), constant(1)}).warnings,
              "setUser function is deprecated, please use setUserReg\n");
    // Expecting no warning here also shows that the texts of the earlier deprecated calls do not
    // carry over into a new call.
    EXPECT_EQ(call("getUserReg", {constant(3)}).warnings, "");
    // Leaving the argument out and passing 1 give the same code; other numbers are refused.
    EXPECT_EQ(call("getSweeperLength", {}).lines, Lines{"\tld R1, 35"});
    EXPECT_EQ(call("getSweeperLength", {constant(1)}).lines, Lines{"\tld R1, 35"});
    EXPECT_EQ(call("getSweeperLength", {constant(2)}).error, "getSweeperLength argument must be 1");
    EXPECT_EQ(call("getSweeperLength", {constant(1), constant(1)}).error,
              "getSweeperLength expects zero arguments or a single CONST argument");
}

TEST(BuiltinsTest, TimingBuiltins) {
    testing::CompileSession session;
    EXPECT_EQ(call("now", {}).lines, Lines{"\tst R0, 28"});
    EXPECT_EQ(call("now", {constant(1)}).error, "now expects no arguments");
    // Unlike wait, at stores the whole 1000 without taking off an overhead, and it has no short
    // form made of nops. The trigger mask is built in two steps: addiu adds its value shifted left
    // by 12 bits, so 262144 gives 0x40000000.
    EXPECT_EQ(call("at", {constant(1000)}).lines,
              (Lines{"\taddi R1, R0, 1000", "\tst R1, 29", "\taddi R2, R0, 0", "\taddiu R2, R2, 262144", "\twtrig R2, R2"}));
    EXPECT_EQ(call("at", {variable(4)}).lines,
              (Lines{"\tst R4, 29", "\taddi R1, R0, 0", "\taddiu R1, R1, 262144", "\twtrig R1, R1"}));
    EXPECT_EQ(call("at", {variable(4, SUBTYPE_BOOL)}).warnings, "at called with logical value instead of cycle count");
    EXPECT_EQ(call("at", {}).error, "at expects a VAR or CONST as argument");
    EXPECT_EQ(call("at", {EvalResultValue(STRING, 0, Value("t"), -1)}).error, "at expects a VAR or CONST as argument");
    // The rate is handed on in a node instead of being checked through assembly lines. The node
    // pointer is asserted first because the next checks read through it.
    const Call rate = call("setRate", {constant(6)});
    ASSERT_TRUE(rate.node);
    EXPECT_EQ(rate.node->type, Node::RATE);
    EXPECT_EQ(rate.node->rate, 6);
    EXPECT_EQ(call("setRate", {variable(1)}).error, "setRate expects a CONST argument");
    EXPECT_EQ(call("setRate", {}).error, "setRate excpets just one CONST argument");
    EXPECT_EQ(call("waitWave", {}).lines, Lines{"\twwvf "});
    EXPECT_EQ(call("waitWave", {constant(1)}).error, "waitWave expects no arguments");
}

TEST(BuiltinsTest, DispatchGoesToBuiltinsThenMathThenUnknown) {
    testing::CompileSession session;
    // A name may be followed by a blank and a signature in parentheses, which the lookup ignores.
    // When nothing stands before that blank, the name is not found and is reported whole.
    EXPECT_EQ(call("wait (CONST)", {constant(1)}).lines, Lines{"\tnop "});
    EXPECT_EQ(call(" (wait", {constant(1)}).error, "calling unknown function ' (wait'");
    // Math functions are evaluated at compile time: sqrt(16) leaves no code and returns the CONST
    // 4. For the same reason a VAR argument is refused.
    const Call root = call("sqrt", {constant(16)});
    EXPECT_TRUE(root.lines.empty());
    ASSERT_EQ(root.values.size(), 1u);
    EXPECT_EQ(root.values.front().type, CONST);
    EXPECT_EQ(root.values.front().value.toDouble(), 4);
    EXPECT_EQ(call("sqrt", {variable(1)}).error, "function 'sqrt' expects only CONST arguments");
    // A wrong argument count makes sqrt an unknown function, whereas pow reports its own message
    // about the count.
    const Call twoArguments = call("sqrt", {constant(1), constant(2)});
    EXPECT_EQ(twoArguments.error, "calling unknown function 'sqrt'");
    EXPECT_EQ(twoArguments.argumentIndex, 0);
    EXPECT_EQ(call("acos", {constant(2)}).error, "acos: invalid argument");
    EXPECT_EQ(call("pow", {constant(2), constant(3), constant(4)}).error, "function 'pow' accepts exactly two arguments");
    EXPECT_STREQ(CustomFunctionsException().what(), "CustomFunctions Exception");
    EXPECT_STREQ(CustomFunctionsValueException("", 1).what(), "CustomFunctions Exception");
}

TEST(MathCompilerTest, FunctionsAndTheirDomains) {
    testing::CompileSession session;
    // This test does not go through call(), which otherwise sets the target and the message
    // language.
    setTargetAndLanguage("quillan", "en");
    const MathCompiler math;
    // Each pair holds the argument and then the result. log is the decimal logarithm, so 100 gives
    // 2. round moves halves away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    const std::pair<const char*, std::vector<double>> results[] = {
        {"acos", {1, 0}}, {"acosh", {1, 0}}, {"log", {100, 2}},     {"ln", {1, 0}},       {"log2", {8, 3}},
        {"sign", {-0.0, 0}}, {"sign", {-5, -1}}, {"sign", {3, 1}}, {"round", {2.5, 3}}, {"round", {-2.5, -3}},
        {"round", {0.49, 0}}, {"abs", {-2, 2}}, {"ceil", {1.2, 2}},  {"floor", {-1.2, -2}},
    };
    for (const auto& [name, io] : results) {
        SCOPED_TRACE(name);
        EXPECT_DOUBLE_EQ(math.call(name, {io[0]}), io[1]);
    }
    // The logarithm of 0 is passed on as minus infinity and not refused, whereas ln of -1 below is
    // an error.
    EXPECT_EQ(math.call("log10", {0}), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(math.call("max", {3, 7, 7}), 7);
    EXPECT_EQ(math.call("avg", {1, 2}), 1.5);
    EXPECT_EQ(math.call("sum", {4}), 4);
    EXPECT_EQ(math.call("pow", {2, 10}), 1024);
    // acos is tried just above its upper limit of 1. For atanh the limits 1 and -1 themselves are
    // refused, as the function has no finite value there.
    const std::pair<const char*, double> invalid[] = {{"acos", 1.0000001}, {"acosh", 0.5}, {"atanh", 1}, {"atanh", -1},
                                                     {"ln", -1}};
    for (const auto& [name, x] : invalid) {
        SCOPED_TRACE(name);
        try {
            math.call(name, {x});
            // Reached only when no exception came. The failure is recorded without throwing, so
            // the handler below cannot hide it.
            ADD_FAILURE() << "accepted";
        } catch (const MathCompilerException& e) {
            EXPECT_EQ(std::string(e.what()), std::string(name) + ": invalid argument");
        }
    }
    EXPECT_NEAR(math.call("atanh", {0.5}), 0.5493061443340549, 1e-15);
    // A function is looked up by name and argument count together. max takes one or more
    // arguments, so a single one is fine and none is not.
    EXPECT_FALSE(math.hasFunction("sqrt", 2));
    EXPECT_TRUE(math.hasFunction("max", 1));
    EXPECT_FALSE(math.hasFunction("max", 0));
    EXPECT_THROW(math.call("sqrt", {1, 2}), MathCompilerException);
    EXPECT_THROW(math.call("nosuch", {1}), MathCompilerException);
}

}  // namespace
}  // namespace kelvor
