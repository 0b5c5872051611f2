#include "AwgTestSupport.hpp"
#include "ProgramEffects.hpp"
#include "run/CompiledProgram.hpp"
#include "run/SequencerExecutor.hpp"

#include "awg/AWGAssembler.hpp"
#include "awg/AsmCommands.hpp"
#include "awg/Wavetable.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace kelvor {
namespace {

using testing::ExecutionEvent;

std::vector<uint32_t> assembleText(const std::string& text) {
    const std::lock_guard<std::mutex> lock(compileMutex());
    AWGAssembler assembler;
    assembler.assemble(text);
    return assembler.getWords();
}

ExecutionEvent dioWrite(uint32_t value) {
    return {ExecutionEvent::store, 0, 32, value};
}

ExecutionEvent userRegisterWrite(uint32_t reg, uint32_t value) {
    return {ExecutionEvent::store, 0, reg, value};
}

std::vector<std::string> texts(const std::vector<ExecutionEvent>& events) {
    std::vector<std::string> result;
    for (const ExecutionEvent& event : events) {
        result.push_back(event.toString());
    }
    return result;
}

struct WordsCase {
    const char* asmText;
    std::vector<std::string> events;  // every event, with its time
};

TEST(ExecutorTest, InstructionsActAsTheTableSays) {
    const std::vector<WordsCase> cases{
        // Immediates are 20-bit two's complement; the "u" forms take bits 31 to 12.
        {"addi R1, R0, -6000\naddi R2, R0, 2112\naddiu R2, R2, 1048429\nst R1, 32\nst R2, 32\n",
         {"st 32 -6000 @4", "st 32 -600000 @5"}},
        {"addi R1, R0, 5\naddi R2, R0, 3\nsubr R1, R2\naddr R2, R2\nst R1, 1\nst R2, 2\n", {"st 1 2 @5", "st 2 6 @6"}},
        {"addi R1, R0, 12\nandi R2, R1, 6\nori R3, R1, 3\nxnori R4, R1, -2\nst R2, 1\nst R3, 1\nst R4, 1\n",
         {"st 1 4 @5", "st 1 15 @6", "st 1 13 @7"}},
        {"addi R1, R0, -6\nssr R2, R1\nssl R3, R1\nst R2, 1\nst R3, 1\n", {"st 1 -3 @4", "st 1 -12 @5"}},
        // R0 stays zero whatever is written to it.
        {"addi R0, R0, 9\nst R0, 32\n", {"st 32 0 @2"}},
        // brgz takes only values above zero; a branch costs three cycles.
        {"brgz R0, skip\naddi R1, R0, 1\nskip:\nst R1, 32\nbrz R0, out\nst R1, 33\nout:\n", {"st 32 1 @5"}},
        {"addi R1, R0, 3\nloop:\nst R1, 32\naddi R1, R1, -1\nbrnz R1, loop\n",
         {"st 32 3 @2", "st 32 2 @7", "st 32 1 @12"}},
        // The wait timer: a count n stored to 26 ends the wait n + 4 cycles after the store.
        {"addi R1, R0, 100\nst R1, 26\naddi R2, R0, 0\naddiu R2, R2, 131072\nwtrig R2, R2\nst R0, 32\n",
         {"st 26 100 @2", "st 32 0 @107"}},
        {"addi R1, R0, 1\nwtrig R1, R1\ntrap\n", {"wtrig 1 1 @2", "trap 0 0 @3"}},
        // A second play waits for the first: 800 samples on one channel at rate 0 take 50 cycles.
        {"cwvf 1\naddi R1, R0, 64\nwvf R1, R0, 800\nwvf R1, R0, 8\nwwvf\nst R0, 32\n",
         {"cwvf 0 1 @1", "wvf 64 800 @3", "wvf 64 8 @53", "st 32 0 @54"}},
    };
    for (const WordsCase& c : cases) {
        SCOPED_TRACE(c.asmText);
        const testing::ExecutionResult result = testing::SequencerExecutor(assembleText(c.asmText)).run(1000);
        EXPECT_TRUE(result.finished) << result.failure;
        EXPECT_EQ(texts(result.events), c.events);
    }
}

// "prf" copies image positions into the wave memory; a play reads what the memory holds, a unit that no
// prefetch filled as -1. Consecutive image positions read in order join into one span.
TEST(ExecutorTest, PlaysReadTheWaveMemoryThatPrefetchesFilled) {
    struct MemoryCase {
        const char* asmText;
        std::vector<testing::PlayedSpan> played;
        const char* failure;
    };
    const std::vector<MemoryCase> cases{
        {"addi R1, R0, 100\naddi R2, R0, 0\nprf R1, R2, 8\naddi R3, R0, 4\nwvf R3, R0, 8\n", {{104, 4}, {-1, 4}}, ""},
        // A later prefetch overwrites the middle of an earlier one.
        {"addi R1, R0, 100\nprf R1, R0, 8\naddi R2, R0, 200\naddi R3, R0, 2\nprf R2, R3, 2\nwvf R0, R0, 8\n",
         {{100, 2}, {200, 2}, {104, 4}}, ""},
        // Two plays of neighbouring memory that holds consecutive positions read as one span.
        {"addi R1, R0, 100\nprf R1, R0, 8\nwvf R0, R0, 4\naddi R2, R0, 4\nwvf R2, R0, 4\n", {{100, 8}}, ""},
        {"addi R1, R0, 0\naddiu R1, R1, 32\nwvf R1, R0, 2\n", {}, "wave memory 131072 + 2 out of range at 2"},
    };
    for (const MemoryCase& c : cases) {
        SCOPED_TRACE(c.asmText);
        const testing::ExecutionResult result = testing::SequencerExecutor(assembleText(c.asmText)).run(1000);
        EXPECT_EQ(result.failure, c.failure);
        EXPECT_EQ(result.played, c.played);
    }
}

TEST(ExecutorTest, LoadsReadInputsAndStoredRegistersAndRunsAreBounded) {
    testing::SequencerExecutor executor(assembleText("ld R1, 32\nld R2, 3\nst R1, 3\nld R3, 3\nst R2, 32\nst R3, 32\n"
                                                     "loop:\nbrz R0, loop\n"));
    executor.setInput(32, 7);
    executor.setInput(3, 11);
    const testing::ExecutionResult result = executor.run(100);
    EXPECT_FALSE(result.finished);
    EXPECT_EQ(result.steps, 100);
    EXPECT_EQ(testing::visibleEffects(result.events),
              (std::vector<ExecutionEvent>{userRegisterWrite(3, 7), dioWrite(11), dioWrite(7)}));

    const testing::ExecutionResult wild = testing::SequencerExecutor({0xF3000009}).run(10);
    EXPECT_FALSE(wild.finished);
    EXPECT_EQ(wild.failure, "ran past the last word at 9");
}

// Every immediate form computes with the whole constant, also one split into a base and a "u" instruction,
// whether the destination is a fresh register or the source itself.
TEST(ExecutorTest, ImmediateFormsApplyTheWholeConstant) {
    using Emit = AsmList (AsmCommands::*)(int32_t, int32_t, double) const;
    struct Operation {
        const char* name;
        Emit emit;
        uint32_t (*expected)(uint32_t, uint32_t);
    };
    const Operation operations[] = {
        {"add", &AsmCommands::ADDI, [](uint32_t x, uint32_t c) { return x + c; }},
        {"and", &AsmCommands::ANDI, [](uint32_t x, uint32_t c) { return x & c; }},
        {"or", &AsmCommands::ORI, [](uint32_t x, uint32_t c) { return x | c; }},
        {"xnor", &AsmCommands::XNORI, [](uint32_t x, uint32_t c) { return ~(x ^ c); }},
    };
    const double constants[] = {6,         -2,         524286,     524287,     -524288,    -600000,   0x000FFFFF,
                                0x00FF00FF, 0x12345000, 0x7FFFFFFF, 0x80000000, 0xFFF0FFFF, 0xFFFFFFF0, 0xFFFFFFFF};
    const uint32_t inputs[] = {0, 0x12345678, 0xFFFFFFFF};
    const auto line = [](const AsmList& list) {
        std::string text;
        for (const Asm& entry : list) {
            text += entry.command.toString() + "\n";
        }
        return text;
    };
    testing::CompileSession session;
    const AsmCommands commands(std::make_shared<Wavetable>());
    for (const Operation& operation : operations) {
        for (const double constant : constants) {
            const auto c = static_cast<uint32_t>(commands.toInt(constant));
            for (const uint32_t x : inputs) {
                SCOPED_TRACE(std::string(operation.name) + " " + std::to_string(x) + ", " + std::to_string(c));
                const std::string text = line(commands.ADDI(1, 0, static_cast<double>(x))) +
                                         line((commands.*operation.emit)(2, 1, constant)) +
                                         line((commands.*operation.emit)(1, 1, constant)) + "st R2, 1\nst R1, 2\n";
                AWGAssembler assembler;
                assembler.assemble(text);
                const testing::ExecutionResult result = testing::SequencerExecutor(assembler.getWords()).run(100);
                const uint32_t expected = operation.expected(x, c);
                EXPECT_EQ(texts(testing::visibleEffects(result.events)),
                          texts({userRegisterWrite(1, expected), userRegisterWrite(2, expected)}))
                    << text;
            }
        }
    }
}

struct RunCase {
    const char* source;
    std::map<uint32_t, uint32_t> inputs;
    std::vector<ExecutionEvent> effects;
};

// Programs whose compiled code once did something else than the program says.
TEST(ExecutorTest, CompiledProgramsDoWhatTheySay) {
    const std::map<uint32_t, uint32_t> inputs{{32, 10}, {1, 3}};
    const std::vector<RunCase> cases{
        {"var step=getUserReg(1); var acc=getDIO(); var i=0; while(i<4){ setDIO(acc); acc = acc + step; i = i + 1; }",
         inputs,
         {dioWrite(10), dioWrite(13), dioWrite(16), dioWrite(19)}},
        {"var step=getUserReg(1); var acc=getDIO(); repeat(4){ setDIO(acc); acc = acc + step; }",
         inputs,
         {dioWrite(10), dioWrite(13), dioWrite(16), dioWrite(19)}},
        {"var x=getUserReg(1); repeat(3){setDIO(1);} loop0: setDIO(x); x=x-1; if(x){goto loop0;}",
         inputs,
         {dioWrite(1), dioWrite(1), dioWrite(1), dioWrite(3), dioWrite(2), dioWrite(1)}},
        {"var n = getUserReg(1); end: setDIO(n); n = n - 1; if (n) { goto end; }",
         inputs,
         {dioWrite(3), dioWrite(2), dioWrite(1)}},
        // Found by the differential test: a constant switch compiled the chosen case's declarations twice,
        // and a constant bitwise operation on a negative number made an unsigned number beyond the int range.
        {"switch (1) { case 1: { var v = getDIO(); setDIO(v); } default: { var w = 2; setDIO(w); } }",
         inputs,
         {dioWrite(10)}},
        {"cvar c = 1; setDIO((0 - c) | 242);", inputs, {dioWrite(0xFFFFFFFF)}},
        // An "and" with a constant beyond the immediate's window cleared every bit.
        {"var x = getDIO(); setDIO(x & 0x00FF00FF); setDIO(x & 0xFFFFFFF0);",
         {{32, 0x12345678}},
         {dioWrite(0x00340078), dioWrite(0x12345670)}},
        // Subtracting a constant from 2^31 on added 2^31 instead, with an out-of-range warning.
        {"var x = getDIO(); setDIO(x - 3000000000); setDIO(x - 0x80000000);",
         {{32, 5}},
         {dioWrite(1294967301), dioWrite(0x80000005)}},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.source);
        testing::CompileSession session;
        const testing::CompiledProgram program = testing::compileProgram(c.source);
        ASSERT_EQ(program.failure, "") << program.messages;
        const testing::ExecutionResult result = testing::runProgram(program, c.inputs, 100000);
        EXPECT_TRUE(result.finished) << result.failure;
        EXPECT_EQ(texts(testing::visibleEffects(result.events)), texts(c.effects)) << program.asmText;
    }
}

// The node-write and user-register stores, traps, configurations and plays of a run, in order: what the
// instrument sees of setInt, setDouble, setUserReg and a play's configuration.
std::vector<std::string> instrumentWrites(const std::vector<ExecutionEvent>& events) {
    constexpr uint32_t lastNodeWriteRegister = 25;
    std::vector<std::string> writes;
    for (const ExecutionEvent& event : events) {
        const auto value = std::to_string(static_cast<int32_t>(event.value));
        if (event.kind == ExecutionEvent::store && event.address <= lastNodeWriteRegister) {
            writes.push_back("st " + std::to_string(event.address) + " " + value);
        } else if (event.kind == ExecutionEvent::trap) {
            writes.push_back("trap " + std::to_string(event.address) + " " + value);
        } else if (event.kind == ExecutionEvent::configure) {
            writes.push_back("cwvf " + value);
        } else if (event.kind == ExecutionEvent::play) {
            writes.push_back("play");
        }
    }
    return writes;
}

TEST(ExecutorTest, NodeWritesAndPlaybackSettingsReachTheMachineAsWritten) {
    struct Case {
        const char* source;
        std::vector<std::string> writes;
    };
    const std::vector<Case> cases{
        // A program without plays starts with the neutral configuration. A trap write: type code, address,
        // data word, then the trap.
        {"setInt(\"demods/0/order\", 4);",
         {"cwvf 4194496", "st 16 1", "st 17 5380", "st 18 4", "trap 1 5380"}},
        // A direct write of a frequency: low and high word, the address last; no trap. 1 MHz is
        // 2^48 x 1e6 / 1.8e9 = 156374987061 units, 36 x 2^32 + 1756164405.
        {"setDouble(\"oscs/1/freq\", 1e6);", {"cwvf 4194496", "st 23 1756164405", "st 25 36", "st 24 8"}},
        {"var x = getDIO(); setInt(\"demods/2/oscsel\", x);",
         {"cwvf 4194496", "st 23 10", "st 22 805306440"}},
        // A 64-bit node keeps the whole constant: 3000000000 in the low word, 0 in the high word.
        {"setInt(\"outputpwas/0/req_sc\", 3000000000);",
         {"cwvf 4194496", "st 16 2", "st 17 17184", "st 18 -1294967296", "st 19 0", "trap 2 17184"}},
        {"setUserReg(2, 5);", {"cwvf 4194496", "st 2 5", "st 16 11", "st 17 2", "trap 11 2"}},
        // The play after a setRate plays at the new rate, configured where the setRate stands.
        {"playWave(ones(32));\nsetRate(AWG_RATE_28MHZ);\nplayWave(zeros(32));",
         {"cwvf 5242753", "play", "cwvf 1048473", "play"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        testing::CompileSession session;
        const testing::CompiledProgram program = testing::compileProgram(c.source);
        ASSERT_EQ(program.failure, "") << program.messages;
        const testing::ExecutionResult result = testing::runProgram(program, {{32, 10}}, 10000);
        EXPECT_TRUE(result.finished) << result.failure;
        EXPECT_EQ(instrumentWrites(result.events), c.writes) << program.asmText;
    }
}

// A play after a setRate plays at the rate in force on its path, whatever branches and loops stand between:
// a setRate in an alternative or a loop body with no play after it there was lost, and the play after the
// join or on the next pass kept the earlier rate. AWG_RATE_28MHZ is rate 6, AWG_RATE_14MHZ rate 7; user
// register 1 holds c.
TEST(ExecutorTest, APlayPlaysAtTheRateInForceOnItsPath) {
    struct Case {
        const char* source;
        std::map<uint32_t, std::vector<std::string>> ratesByC;
    };
    const std::string header = "var c = getUserReg(1);\nwave w = ones(32);\n";
    const std::vector<Case> cases{
        {"playWave(w);\nsetRate(AWG_RATE_28MHZ);\nplayWave(w);", {{0, {"play at rate 0", "play at rate 6"}}}},
        {"if (c) { setRate(AWG_RATE_28MHZ); }\nplayWave(w);",
         {{0, {"play at rate 0"}}, {1, {"play at rate 6"}}}},
        {"if (c) { setRate(AWG_RATE_28MHZ); } else { setRate(AWG_RATE_14MHZ); }\nplayWave(w);",
         {{0, {"play at rate 7"}}, {1, {"play at rate 6"}}}},
        {"switch (c) { case 0: setRate(AWG_RATE_14MHZ); case 1: setRate(AWG_RATE_28MHZ); default: "
         "}\nplayWave(w);",
         {{0, {"play at rate 7"}}, {1, {"play at rate 6"}}, {2, {"play at rate 0"}}}},
        {"var x = c ? 1 : 0;\nif (x) { playWave(w); setRate(AWG_RATE_28MHZ); }\nplayWave(w);",
         {{0, {"play at rate 0"}}, {1, {"play at rate 0", "play at rate 6"}}}},
        {"repeat (2) { playWave(w); setRate(AWG_RATE_28MHZ); }", {{0, {"play at rate 0", "play at rate 6"}}}},
        {"var i;\nfor (i = 0; i < c; i++) { setRate(AWG_RATE_28MHZ); }\nplayWave(w);",
         {{0, {"play at rate 0"}}, {1, {"play at rate 6"}}}},
        {"var i = 0;\nwhile (i < 2) { playWave(w); if (i == 0) { setRate(AWG_RATE_14MHZ); } i++; "
         "}\nplayWave(w);",
         {{0, {"play at rate 0", "play at rate 7", "play at rate 7"}}}},
        {"setRate(AWG_RATE_14MHZ);\nrepeat (2) { playWave(w); if (c) { setRate(AWG_RATE_28MHZ); } }",
         {{0, {"play at rate 7", "play at rate 7"}}, {1, {"play at rate 7", "play at rate 6"}}}},
    };
    for (const Case& c : cases) {
        const std::string source = header + c.source;
        testing::CompileSession session;
        const testing::CompiledProgram program = testing::compileProgram(source);
        ASSERT_EQ(program.failure, "") << source << "\n" << program.messages;
        for (const auto& [value, rates] : c.ratesByC) {
            SCOPED_TRACE(source + "\nc = " + std::to_string(value));
            const testing::ExecutionResult result = testing::runProgram(program, {{1, value}}, 10000);
            EXPECT_TRUE(result.finished) << result.failure;
            EXPECT_EQ(testing::playRates(result.events), rates) << program.asmText;
        }
    }
}

// Plays of different channels, or with a rate of their own, are configured each in front of itself at the
// rate known when compiling: after a branch or loop that changes the rate that rate depends on the path, and
// such a program is refused rather than played at the wrong rate. In straight code it plays as written.
TEST(ExecutorTest, APathDependentRateForPlaysOfDifferentChannelsIsRefused) {
    const std::string header = "var c = getUserReg(1);\nwave w = ones(32);\n";
    for (const char* source : {
             "if (c) { setRate(AWG_RATE_28MHZ); }\nplayWave(1, w);\nplayWave(2, w);",
             "repeat (2) { playWave(1, w); playWave(2, w); setRate(AWG_RATE_14MHZ); }",
             "if (c) { setRate(AWG_RATE_28MHZ); } else { setRate(AWG_RATE_14MHZ); }\nplayWave(w, AWG_RATE_14MHZ);",
         }) {
        SCOPED_TRACE(source);
        testing::CompileSession session;
        const testing::CompiledProgram program = testing::compileProgram(header + source);
        EXPECT_NE(program.failure, "");
        EXPECT_NE(program.messages.find("a setRate in a branch or loop changes the rate of plays with different "
                                        "channels or a rate of their own"),
                  std::string::npos)
            << program.messages;
    }
    testing::CompileSession session;
    const testing::CompiledProgram program =
        testing::compileProgram(header + "playWave(1, w);\nsetRate(AWG_RATE_28MHZ);\nplayWave(2, w);");
    ASSERT_EQ(program.failure, "") << program.messages;
    EXPECT_EQ(testing::playRates(testing::runProgram(program, {}, 10000).events),
              (std::vector<std::string>{"play at rate 0", "play at rate 6"}));
}

// A wait from 2^31 cycles on is an unsigned count, not a negative one.
TEST(ExecutorTest, ALongWaitDelaysWhatFollows) {
    testing::CompileSession session;
    const testing::CompiledProgram program = testing::compileProgram("wait(2147483648);\nsetDIO(1);");
    ASSERT_EQ(program.failure, "") << program.messages;
    const testing::ExecutionResult result = testing::runProgram(program, {}, 1000);
    const std::vector<ExecutionEvent> effects = testing::visibleEffects(result.events);
    ASSERT_EQ(effects, std::vector<ExecutionEvent>{dioWrite(1)});
    const auto dio = std::find_if(result.events.begin(), result.events.end(),
                                  [](const ExecutionEvent& event) { return event.address == 32; });
    EXPECT_GE(dio->time, 2147483648);
    EXPECT_LT(dio->time, 2147483648 + 100);
}

// What a run shows of the built-ins' arguments: stores, traps and trigger waits, without their times; the
// timer's waits (the program's closing one among them) are left out.
std::vector<std::string> argumentEffects(const std::vector<ExecutionEvent>& events) {
    std::vector<std::string> effects;
    for (const ExecutionEvent& event : events) {
        const std::string values = std::to_string(static_cast<int32_t>(event.address)) + " " +
                                   std::to_string(static_cast<int32_t>(event.value));
        const bool timer = (event.kind == ExecutionEvent::store &&
                            event.address == testing::SequencerAddresses::waitCount) ||
                           (event.kind == ExecutionEvent::triggerWait &&
                            event.address == testing::SequencerAddresses::waitTriggerBit);
        if (!timer && (event.kind == ExecutionEvent::store || event.kind == ExecutionEvent::trap ||
                       event.kind == ExecutionEvent::triggerWait)) {
            effects.push_back((event.kind == ExecutionEvent::store  ? "st "
                               : event.kind == ExecutionEvent::trap ? "trap "
                                                                    : "wtrig ") +
                              values);
        }
    }
    return effects;
}

// A 32-bit argument takes every constant from -2^31 to 2^32 - 1 alike, whatever made it: ~, & and | give
// unsigned constants, which the built-ins refused above 2^31 - 1 ("number out of range") while the same
// value written as a literal passed. The trigger input reads 0x80000003.
TEST(ExecutorTest, BuiltinsTakeEvery32BitConstantWhateverOperatorMadeIt) {
    struct Case {
        const char* source;
        std::vector<std::string> effects;
        int64_t lastEffectNotBefore = 0;
    };
    const std::vector<Case> cases{
        {"setDIO(0xFFFFFFFF);", {"st 32 -1"}},
        {"setDIO(~0);", {"st 32 -1"}},
        {"setDIO(~0 & 0xFFFF0000);", {"st 32 -65536"}},
        {"setID(0x80000000 | 0);", {"st 33 -2147483648"}},
        {"setUserReg(0, 0xF0000000 | 1);", {"st 0 -268435455", "st 16 11", "st 17 0", "trap 11 0"}},
        {"setUserReg(3, -2147483648);", {"st 3 -2147483648", "st 16 11", "st 17 3", "trap 11 3"}},
        {"setTrigger(~1);", {"st 34 -2"}},
        {"waitTrigger(~0, 0xF0000000 | 0);", {"wtrig -1 -268435456"}},
        {"setDIO(getTrigger(0x80000000 | 1));", {"st 32 -2147483647"}},
        {"setInt(\"demods/0/order\", ~0);", {"st 16 1", "st 17 5380", "st 18 -1", "trap 1 5380"}},
        // The timer counts the whole unsigned word, less the wait's own cycles.
        {"wait(~0);\nsetDIO(1);", {"st 32 1"}, 4294967295},
        {"wait(0xFFFFFFFF & ~0);\nsetDIO(1);", {"st 32 1"}, 4294967295},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        testing::CompileSession session;
        const testing::CompiledProgram program = testing::compileProgram(c.source);
        ASSERT_EQ(program.failure, "") << program.messages;
        const testing::ExecutionResult result = testing::runProgram(program, {{34, 0x80000003u}}, 10000);
        EXPECT_TRUE(result.finished) << result.failure;
        EXPECT_EQ(argumentEffects(result.events), c.effects) << program.asmText;
        if (c.lastEffectNotBefore > 0) {
            ASSERT_FALSE(result.events.empty());
            EXPECT_GE(result.events.back().time, c.lastEffectNotBefore);
        }
    }
}

// A value outside the argument's own range is still refused, with the argument's message.
TEST(ExecutorTest, BuiltinsRefuseWhatLiesOutsideTheirArgumentsRange) {
    const std::vector<std::pair<const char*, const char*>> cases{
        {"setDIO(4294967296);", "number out of range"},
        {"setDIO(0xFFFFFFFF + 1);", "number out of range"},
        {"setDIO(-2147483649);", "number out of range"},
        {"setUserReg(~0, 1);", "setUserReg register must be in the range of 0 to 15"},
        {"var x = getUserReg(0xF0000000 | 0);",
         "getUserReg register arguments must be in the range of 0 to 15"},
    };
    for (const auto& [source, message] : cases) {
        SCOPED_TRACE(source);
        testing::CompileSession session;
        const testing::CompiledProgram program = testing::compileProgram(source);
        EXPECT_NE(program.failure, "");
        EXPECT_NE(program.messages.find(message), std::string::npos) << program.messages;
    }
}

}  // namespace
}  // namespace kelvor
