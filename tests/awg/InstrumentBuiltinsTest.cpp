/*
 * Checks the assembler lines, messages and recorded node addresses that built-ins give when called
 * one at a time, and the node table and frequency conversion used for node writes. The larger
 * tests are tables: a row holds a built-in's name, its arguments and the expected outcome, and a
 * loop passes the first two to call inside a fresh CompileSession and compares what comes back.
 * The last-node record in CustomFunctions and targetName outlive a call, so the record is read
 * straight after the call, and the test that overwrites targetName sets it again at its end. Two
 * tests compile source text instead, to see line numbers and the list of written nodes.
 */
#include "AwgTestSupport.hpp"
#include "BuiltinCallSupport.hpp"
#include "CodeGenSupport.hpp"
#include "awg/Builtins.hpp"
#include "awg/NodeTable.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvor {
namespace {

using testing::call;
using testing::constant;
using testing::variable;
using Lines = std::vector<std::string>;

// Builds a STRING argument. With SUBTYPE_PARAMETER as subType it stands for a string parameter of
// a function that is being checked at its definition, whose value is not known yet.
EvalResultValue text(const std::string& value, int32_t subType = SUBTYPE_NONE) {
    return {STRING, subType, Value(value), -1};
}

// The lines are compared as exact text, leading tab and register numbers included, so a change in
// register allocation or instruction order shows up here even if the program would behave the
// same.
struct BuiltinCase {
    const char* name;
    BuiltinArguments arguments;
    Lines lines;
};

void expectBuiltinCode(const std::vector<BuiltinCase>& cases) {
    for (const BuiltinCase& c : cases) {
        // The session lives for one row. Rows that need scratch registers expect them from R1 up
        // again, whatever the rows before used.
        SCOPED_TRACE(c.name);
        testing::CompileSession session;
        const testing::Call result = call(c.name, c.arguments);
        // Checked without stopping, so that a refused call shows both its message and the lines
        // that are absent.
        EXPECT_EQ(result.error, "");
        EXPECT_EQ(result.lines, c.lines);
    }
}

// The get functions load a mask, read word 34 and AND the two; setTrigger stores to the same word.
// wtrig takes a mask and the value the masked bits must have. waitTrigger passes both on as given
// (3 and 1), while waitAnaTrigger and waitDigTrigger build them from an input number and a level:
// digital input 2 has mask 8, so level 1 gives the pair 8, 8, and analog input 2 at level 0 gives
// 2, 0.
TEST(InstrumentBuiltinsTest, TriggersLoadMasksFromThePredefinedConstants) {
    // The demodulator waits emit two wtrig on one mask, so they wait for a change and not just a
    // level: waitDemodSample(2) waits for bit 16384 to be set, then for it to be 0. The phase
    // masks double with the demodulator number: 16 for 1, and 16 x 2^7 = 2048 for 8.
    expectBuiltinCode({
        {"getTrigger", {constant(3)}, {"\taddi R2, R0, 3", "\tld R1, 34", "\tandr R1, R2"}},
        {"getAnaTrigger", {constant(2)}, {"\taddi R2, R0, 2", "\tld R1, 34", "\tandr R1, R2"}},
        {"getDigTrigger", {constant(1)}, {"\taddi R2, R0, 4", "\tld R1, 34", "\tandr R1, R2"}},
        {"setTrigger", {constant(1)}, {"\taddi R1, R0, 1", "\tst R1, 34"}},
        {"setTrigger", {variable(7)}, {"\tst R7, 34"}},
        {"waitTrigger", {constant(3), constant(1)}, {"\taddi R1, R0, 3", "\taddi R2, R0, 1", "\twtrig R1, R2"}},
        {"waitAnaTrigger", {constant(2), constant(0)}, {"\taddi R1, R0, 2", "\taddi R2, R0, 0", "\twtrig R1, R2"}},
        {"waitDigTrigger", {constant(2), constant(1)}, {"\taddi R1, R0, 8", "\taddi R2, R0, 8", "\twtrig R1, R2"}},
        {"waitDemodSample", {constant(2)},
         {"\taddi R1, R0, 16384", "\taddi R2, R0, 16384", "\taddi R3, R0, 0", "\twtrig R1, R2", "\twtrig R1, R3"}},
        {"waitOscPhaseOfDemod", {constant(8)},
         {"\taddi R1, R0, 2048", "\taddi R2, R0, 2048", "\taddi R3, R0, 0", "\twtrig R1, R2", "\twtrig R1, R3"}},
        // A false phase waits for the bit to clear first.
        {"waitDemodOscPhase", {constant(1), constant(0)},
         {"\taddi R1, R0, 16", "\taddi R2, R0, 0", "\taddi R3, R0, 16", "\twtrig R1, R2", "\twtrig R1, R3"}},
    });
    testing::CompileSession session;
    // An out-of-range parameter of a function being checked at its definition gives nothing, not even VOID.
    const testing::Call marked = call("waitDemodSample", {constant(0, SUBTYPE_PARAMETER)});
    EXPECT_EQ(marked.error, "");
    EXPECT_TRUE(marked.lines.empty());
    EXPECT_TRUE(marked.values.empty());
    // The parameter mark does not lift this range check: a marked 0 gets the same message as a
    // plain constant outside 1 and 2.
    EXPECT_EQ(call("getAnaTrigger", {constant(0, SUBTYPE_PARAMETER)}).error, "getAnaTrigger argument must be 1 or 2");
}

// A refusal is checked in three parts: its whole message, the argument it blames and the absence
// of code. Messages are compared in full, so a change of wording in a built-in needs the same
// change here.
TEST(InstrumentBuiltinsTest, EveryRefusalHasItsMessageAndArgument) {
    struct Refusal {
        const char* name;
        BuiltinArguments arguments;
        const char* message;
        // Counted from 0, so a message about the first argument has 0.
        int32_t argumentIndex;  // -1: not about one value
    };
    // Rows differ in what is tested: the number of arguments, their types, or a value out of
    // range. For the message functions the placeholders must match the arguments both ways: "%1%"
    // with two values has too many, "%1% %2%" with one has too few, and "%1" without its closing
    // sign is a format error.
    const std::vector<Refusal> refusals{
        {"getTrigger", {variable(1)}, "getTrigger expects a single CONST argument", -1},
        {"getAnaTrigger", {}, "getAnaTrigger expects a single CONST argument", -1},
        {"getAnaTrigger", {constant(3)}, "getAnaTrigger argument must be 1 or 2", -1},
        {"getDigTrigger", {text("a")}, "getDigTrigger expects a single CONST argument", -1},
        {"getDigTrigger", {constant(0)}, "getDigTrigger argument must be 1 or 2", -1},
        {"setTrigger", {text("a")}, "setTrigget expects a single CONST or VAR argument", -1},
        {"waitTrigger", {constant(1)}, "waitTrigger expects (CONST, CONST) as arguments", -1},
        {"waitAnaTrigger", {constant(1), variable(1)}, "waitAnaTrigger expects (CONST, CONST) as arguments", -1},
        {"waitAnaTrigger", {constant(3), constant(1)}, "waitAnaTrigger expects 1 or 2 as first argument", 0},
        {"waitDigTrigger", {constant(1)}, "waitDigTrigger expects (CONST, CONST) as arguments", -1},
        {"waitDigTrigger", {constant(3), constant(1)}, "waitDigTrigger expects 1 or 2 as first argument", -1},
        {"waitOscPhaseOfDemod", {variable(1)}, "waitOscPhaseOfDemod expects (CONST, CONST) as arguments", -1},
        {"waitDemodOscPhase", {constant(1), variable(1)}, "waitOscPhaseOfDemod expects (CONST, CONST) as arguments", -1},
        {"waitOscPhaseOfDemod", {constant(9)}, "waitOscPhaseOfDemod expects 1 to 8 as first argument", 0},
        {"waitDemodSample", {constant(1), constant(1)}, "waitDemodSample expects (CONST) as argument", -1},
        {"waitDemodSample", {constant(0)}, "waitDemodSample expects 1 to 8 as argument", 0},
        {"info", {}, "function 'info' expects one or more arguments", -1},
        {"error", {constant(5)}, "invalid argument type in function 'error'", -1},
        {"error", {text("%1%"), variable(1)}, "info can't embed VAR or WAVE arguments into the message", -1},
        {"info", {text("%1%"), constant(1), constant(2)}, "function 'info' expected less arguments with the given string", -1},
        {"info", {text("%1% %2%"), constant(1)}, "function 'info' expected more arguments with the given string", -1},
        {"info", {text("%1%"), constant(1e10)}, "function 'info' can't interpret the format of the given string", 0},
        {"info", {text("%1"), constant(1)}, "function 'info' can't interpret the format of the given string", 0},
        {"setInt", {text("demods/0/order")}, "setInt expects a 2 arguments", -1},
        {"setInt", {constant(1), constant(1)}, "setInt expects a STRING as first argument, CONST given", -1},
        {"setInt", {text("demods/0/order"), text("a")}, "setInt expects a VAR or CONST as second argument, STRING given", -1},
        {"setDouble", {text("demods/0/rate")}, "setDouble expects a 2 arguments", -1},
        {"setDouble", {variable(1), constant(1)}, "setDouble expects a STRING as first argument, VAR given", -1},
        {"setDouble", {text("demods/0/rate"), variable(1)}, "setDouble expects a CONST as second argument, VAR given", -1},
        {"setInt", {text("demods/8/rate"), constant(1)}, "node 'demods/8/rate' doesn't exist", 0},
        {"setInt", {text("demods/0/rate"), variable(1)}, "node 'demods/0/rate' can only be written using setDouble", -1},
        // A negative user register is as far out of range as one above the last.
        {"setUserReg", {constant(-1), constant(1)}, "setUserReg register must be in the range of 0 to 15", 0},
        {"getUserReg", {constant(-1)}, "getUserReg register arguments must be in the range of 0 to 15", 0},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(std::string(refusal.name) + ": " + refusal.message);
        testing::CompileSession session;
        // call hands the refusal back as text in result.error, so a row needs no exception
        // handling. The direct writeNode call further down throws instead.
        const testing::Call result = call(refusal.name, refusal.arguments);
        EXPECT_EQ(result.error, refusal.message);
        EXPECT_EQ(result.argumentIndex, refusal.argumentIndex);
        // A refused call must leave no half-written sequence behind, such as the load of an
        // argument that was accepted before another was refused.
        EXPECT_TRUE(result.lines.empty());
    }
    testing::CompileSession session;
    setTargetAndLanguage("quillan", "en");
    // Overwrites the name that setTargetAndLanguage has just set. The path used below exists in
    // the node table, so the device name alone is the reason for the refusal.
    targetName = "other";
    EXPECT_THROW(
        {
            try {
                builtins::writeNode(text("demods/0/order"), constant(1), nullptr, nullptr);
            } catch (const CustomFunctionsException& e) {
                EXPECT_STREQ(e.what(), "unknown target device 'other'");
                // EXPECT_THROW checks only the type, so the message is compared in this inner
                // catch. Without the rethrow the exception would end here and EXPECT_THROW would
                // report that nothing was thrown.
                throw;
            }
        },
        CustomFunctionsException);
    // targetName outlives this test; left at "other", it could make node writes of later tests in
    // the same process fail.
    setTargetAndLanguage("quillan", "en");
}

TEST(InstrumentBuiltinsTest, RuntimeMessagesFillTheirTextAtCompileTime) {
    // Numbered (%1%) and letter (%s, %d) placeholders both work, and a text without any needs no
    // values. The letter does not force a type: %d with 2.5 prints 2.5, not 2.
    const std::vector<std::pair<BuiltinArguments, std::string>> texts{
        {{text("count %1%"), constant(3)}, "count 3"},
        {{text("plain text")}, "plain text"},
        {{text("%s and %d"), text("a"), constant(2.5)}, "a and 2.5"},
        {{text("%1%"), constant(-0.4)}, "-0.4"},
    };
    for (const auto& [arguments, expected] : texts) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(builtins::formatRuntimeMessage(arguments, "info"), expected);
    }
    // Reached at run time, an info is reported and an error fails the compile, each at its line.
    testing::CompileSession session;
    const testing::Generated generated = testing::generate("info(\"count %1%\", 3);\nerror(\"level %1%\", 0.25);");
    EXPECT_EQ(generated.failure, "SYNTAX ERROR");
    EXPECT_EQ(testing::messageTexts(generated),
              (Lines{"Info (line: 1): count 3", "Compiler Error (line: 2): level 0.25"}));
}

// One node write with the code it must emit and the record it must leave. recordedWords is 2 for
// 64-bit and frequency nodes and 1 for the others; an empty warning means that none may be given.
struct NodeWrite {
    const char* name;
    BuiltinArguments arguments;
    Lines lines;
    int32_t recordedAddress;
    int32_t recordedWords;
    std::string warning;
};

// A trap write stores the type code to 16 (1 int32, 2 int64, 3 float32, 4 float64), the address to
// 17, the data to 18 and, for 64-bit types, the high word to 19. A direct write skips the trap: a
// frequency goes to 23 and 25 with its address to 24, an integer to 23 with its address to 22.
// Trap nodes are recorded at their table address, direct ones at that address plus 5120, so
// oscs/1/freq at 8 is recorded as 5128.
TEST(InstrumentBuiltinsTest, NodeWritesTrapOrGoDirectAndAreRecorded) {
    const std::string order = "demods/0/order";
    // Large constants are built from two instructions, the low 12 bits by addi and the upper 20 by
    // addiu: 3000000000 = 732421 x 4096 + 3584. Its high word must be 0, although bit 31 of the
    // low word is set.
    const std::vector<NodeWrite> writes{
        // Trap: type code, address, data word, trap.
        {"setInt", {text(order), constant(4)},
         {"\taddi R1, R0, 1", "\tst R1, 16", "\taddi R1, R0, 5380", "\tst R1, 17", "\taddi R1, R0, 4", "\tst R1, 18",
          "\ttrap "},
         0x1504, 1, ""},
        // 0.5 as a float is 0x3F000000.
        {"setDouble", {text("demods/0/timeconstant"), constant(0.5)},
         {"\taddi R1, R0, 3", "\tst R1, 16", "\taddi R1, R0, 5412", "\tst R1, 17", "\taddi R1, R0, 0",
          "\taddiu R1, R1, 258048", "\tst R1, 18", "\ttrap "},
         0x1524, 1, ""},
        // 1 MHz is the frequency word 156374987061 = 36 × 2^32 + 0x68ACF135; address written last.
        {"setDouble", {text("oscs/1/freq"), constant(1e6)},
         {"\taddi R1, R0, 309", "\taddiu R1, R1, 428751", "\tst R1, 23", "\taddi R1, R0, 36", "\tst R1, 25",
          "\taddi R1, R0, 8", "\tst R1, 24"},
         5128, 2, ""},
        {"setInt", {text("demods/2/oscsel"), variable(7)},
         {"\tst R7, 23", "\taddi R1, R0, 72", "\taddiu R1, R1, 196608", "\tst R1, 22"}, 0x30000048 + 5120, 1, ""},
        // 1.0 as a double: low word 0, high word 0x3FF00000.
        {"setDouble", {text("pids/0/cp_dbl"), constant(1.0)},
         {"\taddi R1, R0, 4", "\tst R1, 16", "\taddi R1, R0, 18548", "\tst R1, 17", "\taddi R1, R0, 0", "\tst R1, 18",
          "\taddi R1, R0, 0", "\taddiu R1, R1, 261888", "\tst R1, 19", "\ttrap "},
         0x4874, 2, ""},
        // A whole 64-bit value keeps its high word; -1 is all ones in both.
        {"setInt", {text("outputpwas/0/req_sc"), constant(3000000000)},
         {"\taddi R1, R0, 2", "\tst R1, 16", "\taddi R1, R0, 17184", "\tst R1, 17", "\taddi R1, R0, 3584",
          "\taddiu R1, R1, 732421", "\tst R1, 18", "\taddi R1, R0, 0", "\tst R1, 19", "\ttrap "},
         0x4320, 2, ""},
        {"setInt", {text("outputpwas/0/req_sc"), constant(-1)},
         {"\taddi R1, R0, 2", "\tst R1, 16", "\taddi R1, R0, 17184", "\tst R1, 17", "\taddi R1, R0, -1",
          "\tst R1, 18", "\taddi R1, R0, -1", "\tst R1, 19", "\ttrap "},
         0x4320, 2, ""},
        {"setInt", {text("outputpwas/0/req_sc"), constant(2.5)},
         {"\taddi R1, R0, 2", "\tst R1, 16", "\taddi R1, R0, 17184", "\tst R1, 17", "\taddi R1, R0, 2", "\tst R1, 18",
          "\taddi R1, R0, 0", "\tst R1, 19", "\ttrap "},
         0x4320, 2, "node 'outputpwas/0/req_sc'requests an long value, therefore the double precision is lost"},
        {"setInt", {text(order), constant(2.5)},
         {"\taddi R1, R0, 1", "\tst R1, 16", "\taddi R1, R0, 5380", "\tst R1, 17", "\taddi R1, R0, 2", "\tst R1, 18",
          "\ttrap "},
         0x1504, 1, "node 'demods/0/order'requests an integer value, therefore the double precision is lost"},
        {"setDouble", {text("oscs/0/freq"), constant(0)},
         {"\taddi R1, R0, 0", "\tst R1, 23", "\taddi R1, R0, 0", "\tst R1, 25", "\taddi R1, R0, 0", "\tst R1, 24"},
         5120, 2, ""},
    };
    for (const NodeWrite& write : writes) {
        SCOPED_TRACE(write.arguments.front().value.toString());
        testing::CompileSession session;
        const testing::Call result = call(write.name, write.arguments);
        EXPECT_EQ(result.error, "");
        EXPECT_EQ(result.lines, write.lines);
        // Compared for every row, so a whole value must give no warning, while 2.5 for an integer
        // node is written as 2 and must give one.
        EXPECT_EQ(result.warnings, write.warning);
        // The record holds only the latest write, so it has to be read before the next call.
        EXPECT_EQ(CustomFunctions::lastNodeAddress, write.recordedAddress);
        EXPECT_EQ(CustomFunctions::lastNodeWords, write.recordedWords);
    }
    // A path that is a parameter of a function being checked writes and records nothing.
    testing::CompileSession session;
    const testing::Call parameter = call("setInt", {text("", SUBTYPE_PARAMETER), constant(1)});
    EXPECT_TRUE(parameter.lines.empty());
    // The last row above recorded 5120, so -1 shows that the record was cleared and not merely
    // left alone.
    EXPECT_EQ(CustomFunctions::lastNodeAddress, -1);
}

// Follows the node records through a whole compile, including a path that reaches setInt only
// through a function's string parameter.
TEST(InstrumentBuiltinsTest, AProgramListsEachWrittenNodeOnceInOrderOfFirstWrite) {
    testing::CompileSession session;
    setTargetAndLanguage("quillan", "en");
    Compiler compiler;
    compiler.setWavetable(std::make_shared<Wavetable>());
    compiler.compile("setDouble(\"oscs/1/freq\", 1e3);\nsetInt(\"demods/0/order\", 4);\n"
                     "setDouble(\"oscs/1/freq\", 2e3);\nvoid f(string p) { setInt(p, 1); }\nf(\"demods/1/order\");\n");
    // A flat list of address and word count pairs. The second write of oscs/1/freq adds nothing,
    // nor does checking f at its definition, where p has no value; the call of f adds
    // demods/1/order, 0x80 above demods/0/order.
    EXPECT_EQ(compiler.getWrittenNodes(), (std::vector<int32_t>{5128, 2, 0x1504, 1, 0x1584, 1}));
}

// The totals catch a node added or lost anywhere in the table, the rows pin down single addresses,
// and the last checks cover the conversion from hertz.
TEST(InstrumentBuiltinsTest, NodeTableAndFrequencyWords) {
    const NodeTable table = makeNodeTable();
    EXPECT_EQ(table.size(), 718u);
    std::size_t direct = 0;
    for (const auto& [path, entry] : table) {
        direct += entry.direct ? 1 : 0;
        // Holds in both directions: every oscs/ path is a frequency node, and no other path is.
        EXPECT_EQ(entry.type == NODE_FREQUENCY, path.starts_with("oscs/")) << path;
    }
    EXPECT_EQ(direct, 30u);
    struct Row {
        const char* path;
        int32_t address;
        NodeType type;
        bool direct;
    };
    // Indexed nodes lie at fixed steps: 0x80 between demodulators, 4 between user registers (15 x
    // 4 = 60), 8 between oscillator frequencies (7 x 8 = 56). oscselect and oscsel of one
    // demodulator are separate entries, the first written by trap, the second directly.
    for (const Row& row : std::vector<Row>{{"demods/0/adcselect", 0x1500, NODE_INT32, false},
                                           {"demods/0/rate", 0x150C, NODE_FLOAT32, false},
                                           {"demods/1/adcselect", 0x1580, NODE_INT32, false},
                                           {"demods/0/oscselect", 0x1510, NODE_INT32, false},
                                           {"demods/0/oscsel", 0x30000040, NODE_INT32, true},
                                           {"outputpwas/0/req_sc", 0x4320, NODE_INT64, false},
                                           {"pids/0/cp_dbl", 0x4874, NODE_FLOAT64, false},
                                           {"auxouts/0/offset1", 0xD700, NODE_FLOAT64, false},
                                           {"scopes/0/stream/rate", 0xEC08, NODE_INT32, false},
                                           {"sigouts/1/amplitudes/7", 0x2104 + 8 * 7, NODE_FLOAT32, false},
                                           {"awgs/0/userreg/15", 0x5060 + 60, NODE_INT32, false},
                                           {"awgs/0/level/1", 0x5240, NODE_FLOAT32, false},
                                           {"oscs/0/freq", 0, NODE_FREQUENCY, true},
                                           {"oscs/7/freq", 56, NODE_FREQUENCY, true},
                                           {"demods/13/oscsel", 0x30000074, NODE_INT32, true},
                                           {"demods/7/poff", 0x300001F8, NODE_INT32, true}}) {
        SCOPED_TRACE(row.path);
        // Ends the test with the path in the trace, before at() is asked for a missing entry.
        ASSERT_EQ(table.count(row.path), 1u);
        const NodeEntry& entry = table.at(row.path);
        EXPECT_EQ(entry.address, row.address);
        EXPECT_EQ(entry.type, row.type);
        EXPECT_EQ(entry.direct, row.direct);
    }
    // Paths match exactly: no leading slash, no capitals, no padded index. The index range depends
    // on the node: demods/13/oscsel exists, but demods/8/rate and demods/8/poff do not.
    for (const char* absent : {"demods/8/rate", "/demods/0/rate", "Demods/0/rate", "demods/00/rate", "demods/8/poff"}) {
        EXPECT_EQ(table.count(absent), 0u) << absent;
    }
    // (2^48 × f) / 1.8e9: one hertz is 156374.987... units.
    EXPECT_EQ(toFrequencyWord(1.0), 156374u);
    // The fraction is dropped after scaling, not before: 1 kHz gives 156374987, not 1000 x 156374.
    EXPECT_EQ(toFrequencyWord(1e3), 156374987u);
    EXPECT_EQ(toFrequencyWord(1e6), 156374987061u);
    // A negative frequency is cut toward zero and then wraps modulo 2^64: -156374.987 becomes 2^64
    // - 156374, where rounding down would give 2^64 - 156375.
    EXPECT_EQ(toFrequencyWord(-1.0), uint64_t{0} - 156374u);
}

}  // namespace
}  // namespace kelvor
