#include "AwgTestSupport.hpp"
#include "ProgramEffects.hpp"
#include "run/CompiledProgram.hpp"
#include "run/SequencerExecutor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvor {
namespace {

// ones(131072) is 262144 units of the waveform image, twice the wave memory: it streams through a
// double buffer whose source pointer and first prefetch must be set up again on every pass of a loop.
constexpr int64_t longWaveUnits = 262144;

struct LoopShape {
    const char* name;
    const char* source;
    int passes;
};

TEST(StreamedPlaybackTest, ALongWaveformPlaysWholeOnEveryPassOfEveryLoopShape) {
    const std::vector<LoopShape> shapes{
        {"for", "var i;\nfor (i = 0; i < 3; i++) { playWave(w); }\n", 3},
        {"for with an assigned step", "var i;\nfor (i = 0; i < 3; i = i + 1) { playWave(w); }\n", 3},
        {"for without init", "var i = 0;\nfor (; i < 3; i++) { playWave(w); }\n", 3},
        {"goto", "var n = 0;\ntop: playWave(w);\nn = n + 1;\nif (n < 3) { goto top; }\n", 3},
        {"goto around a block", "var n = 0;\nagain: { n = n + 1; playWave(w); }\nif (n < 3) { goto again; }\n", 3},
        {"repeat", "repeat (3) { playWave(w); }\n", 3},
        {"repeat of a VAR", "repeat (getUserReg(1)) { playWave(w); }\n", 3},
        {"while", "var i = 0;\nwhile (i < 3) { playWave(w); i++; }\n", 3},
        {"do-while", "var i = 0;\ndo { playWave(w); i++; } while (i < 3);\n", 3},
        {"unrolled for", "cvar k;\nfor (k = 0; k < 3; k++) { playWave(w); }\n", 3},
        {"nested for", "var i; var j;\nfor (i = 0; i < 2; i++) { for (j = 0; j < 2; j++) { playWave(w); } }\n", 4},
        {"for around a branch", "var i;\nfor (i = 0; i < 3; i++) { if (getUserReg(1) > i) { playWave(w); } }\n", 3},
        {"for after a play", "playWave(w);\nvar i;\nfor (i = 0; i < 2; i++) { playWave(w); }\n", 3},
        // The load moves above the inner loop, to the head of the outer body, not out of the outer loop
        // (n++ writes no register marker that would hold it there).
        {"goto around an inner loop",
         "var n = 0;\ntop: repeat (2) { wait(10); }\nplayWave(w);\nn++;\nif (n < 3) { goto top; }\n", 3},
        {"do-while around an inner loop",
         "var i = 0;\ndo { repeat (2) { wait(10); } playWave(w); i++; } while (i < 3);\n", 3},
        {"for around an inner loop", "var i;\nfor (i = 0; i < 3; i++) { repeat (2) { wait(10); } playWave(w); }\n",
         3},
        // A play in the alternative not taken loads nothing for the play after the branch.
        {"do-while around a play in one alternative",
         "var i = 0;\ndo {\n  if (getUserReg(1) > 1) { var v = 1; } else { playWave(w); }\n  playWave(w);\n  i++;\n"
         "} while (i < 1);\n",
         1},
        // The load of the second play moves above the branch, not into its one alternative with a node.
        {"after a branch with one register write",
         "var x = getUserReg(1);\nplayWave(w);\nif (x > 1) { setDIO(x); } else { var v = getUserReg(0); }\nplayWave(w);\n", 2},
        {"twice in a row", "playWave(w);\nplayWave(w);\n", 2},
        {"unrolled repeat", "cvar n = 3;\nrepeat (n) { playWave(w); setDIO(1); }\n", 3},
        // The one alternative that has nodes splits its plays as the rest of the program does.
        {"two plays in the one alternative with nodes",
         "if (getUserReg(1) > 1) { playWave(w); playWave(w); } else { setDIO(1); }\n", 2},
        {"unrolled repeat in a branch", "if (getUserReg(1) > 1) {\n  cvar n = 3;\n  repeat (n) { playWave(w); }\n}\n", 3},
        // An if's body runs on one path only: the later play's load does not move into it.
        {"after an if not taken",
         "if (getUserReg(1) > 5) {\n  var i;\n  playWave(w);\n  for (i = 0; i < 3; i++) { setDIO(i); }\n}\nplayWave(w);\n", 1},
        // The dead label's region holds the live one that follows it.
        {"label in dead code", "goto skip;\nunused: playWave(w);\nskip: playWave(w);\n", 1},
    };
    testing::CompileSession session;
    for (const LoopShape& shape : shapes) {
        const std::string source = std::string("wave w = ones(131072);\n") + shape.source;
        SCOPED_TRACE(shape.name + std::string(":\n") + source);
        const testing::CompiledProgram program = testing::compileProgram(source);
        ASSERT_EQ(program.failure, "") << program.messages;
        const testing::ExecutionResult run = testing::runProgram(program, {{1, 3}}, 100'000);
        ASSERT_TRUE(run.finished) << run.failure << "\n" << program.asmText;
        ASSERT_FALSE(run.played.empty()) << program.asmText;
        const int64_t offset = run.played.front().source;
        EXPECT_EQ(run.played, std::vector<testing::PlayedSpan>(shape.passes, {offset, longWaveUnits}))
            << program.asmText;
    }
}

// The load of each later play moves in front of the branch before it, inside the alternative that holds
// both. Its code once went in front of the program's first play instead, ahead of the other passes' plays
// that its block was planned to follow, so their streams overwrote it; only in the process's first compile
// did the first entry's id, 0, read as "no entry" and leave the load where it was.
TEST(StreamedPlaybackTest, APlayAfterABranchInAnAlternativePlaysWholeInEveryCompileOfAProcess) {
    const std::string source =
        "wave w = ones(150000);\nplayWave(w);\nif (getDIO() > 1) { var v = getUserReg(0); }\ncvar c = 3;\n"
        "repeat (c) {\n  if (getUserReg(1) > 1) {\n    if (getDIO() > 2) { setDIO(5); } else { var u = 15; }\n"
        "    playWave(w);\n  }\n}\n";
    testing::CompileSession session;
    for (const char* compile : {"first", "second"}) {
        SCOPED_TRACE(compile);
        const testing::CompiledProgram program = testing::compileProgram(source);
        ASSERT_EQ(program.failure, "") << program.messages;
        const testing::ExecutionResult run = testing::runProgram(program, {{1, 3}, {32, 6}}, 100'000);
        ASSERT_TRUE(run.finished) << run.failure;
        ASSERT_FALSE(run.played.empty());
        // 150000 samples are 300000 units of the image.
        EXPECT_EQ(run.played, std::vector<testing::PlayedSpan>(4, {run.played.front().source, 300000}))
            << program.asmText;
    }
}

// The load of the play after a loop once moved in front of the loop, and its block stayed through the
// streams of the body: the memory plan ran out ("cache memory full") though one play runs at a time.
TEST(StreamedPlaybackTest, ALoadStaysBehindALoopWhoseBodyStreams) {
    const std::vector<LoopShape> shapes{
        {"do-while", "var i = 0;\ndo {\n  if (getUserReg(2)) { playWave(w); }\n  playWave(w);\n  i++;\n} while (i < 2);\n",
         6},
        {"while", "var i = 0;\nwhile (i < 2) {\n  if (getUserReg(2)) { playWave(w); }\n  playWave(w);\n  i++;\n}\n", 6},
        {"repeat", "repeat (2) {\n  if (getUserReg(2)) { playWave(w); }\n  playWave(w);\n}\n", 6},
        {"switch in a do-while",
         "var i = 0;\ndo {\n  switch (getUserReg(2)) { case 1: { playWave(w); } }\n  playWave(w);\n  i++;\n"
         "} while (i < 2);\n",
         6},
    };
    testing::CompileSession session;
    for (const LoopShape& shape : shapes) {
        const std::string source = std::string("wave w = ones(150000);\nplayWave(w);\n") + shape.source + "playWave(w);\n";
        SCOPED_TRACE(shape.name + std::string(":\n") + source);
        const testing::CompiledProgram program = testing::compileProgram(source);
        ASSERT_EQ(program.failure, "") << program.messages;
        const testing::ExecutionResult run = testing::runProgram(program, {{2, 1}}, 100'000);
        ASSERT_TRUE(run.finished) << run.failure << "\n" << program.asmText;
        ASSERT_FALSE(run.played.empty()) << program.asmText;
        EXPECT_EQ(run.played, std::vector<testing::PlayedSpan>(shape.passes, {run.played.front().source, 300000}))
            << program.asmText;
    }
}

// The load at the head of the loop body fetches the first block ahead of the body's code; the play then
// sets its address and source registers again. They were held from the load to the play, and with seven
// values live over the loop the nested difference between them ran out of registers (differential seed
// 119995 of a GCC build, with an inlined function there). User register 1 reads 3, the others 0.
TEST(StreamedPlaybackTest, AMovedLoadHoldsNoRegisterUntilItsPlay) {
    const std::string source =
        "wave w = ones(98304);\n"
        "var v0 = getUserReg(0) + 0;\nvar v1 = getUserReg(1) + 1;\nvar v2 = getUserReg(2) + 2;\n"
        "var v3 = getUserReg(3) + 3;\nvar v4 = getUserReg(0) + 4;\nvar v5 = getUserReg(1) + 5;\n"
        "var v6 = getUserReg(2) + 6;\n"
        "var i; var s = 0;\n"
        "for (i = 0; i < 2; i++) {\n"
        "  s = ((v0 + 0) - ((v1 + 1) - ((v2 + 2) - ((v3 + 3) - (i + 4)))));\n"
        "  playWave(w);\n"
        "}\n"
        "setUserReg(0, v0 + v1 + v2 + v3 + v4 + v5 + v6); setUserReg(1, s);\n";
    const testing::ProgramEffects effects = testing::programEffects(source, {{1, 3}});
    // 0 + 4 + 2 + 3 + 4 + 8 + 6; and for i = 1: 0 - (5 - (4 - (6 - 5))).
    EXPECT_EQ(effects.stores, (std::vector<std::string>{"user 0 27", "user 1 -2"})) << effects.asmText;
    EXPECT_EQ(effects.played, std::vector<std::string>(2, "196608 from 128")) << effects.asmText;
}

}  // namespace
}  // namespace kelvor
