#include "AwgTestSupport.hpp"
#include "run/DifferentialRun.hpp"
#include "run/ProgramGenerator.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace kelvor {
namespace {

// Random programs compiled and executed do what the reference interpreter says they do. A longer run is
// the benchmark AwgDifferentialPrograms.
TEST(DifferentialTest, RandomProgramsRunAsTheInterpreterSays) {
    constexpr uint32_t programs = 300;
    constexpr int shownMismatches = 3;
    int mismatches = 0;
    for (uint32_t seed = 1; seed <= programs; ++seed) {
        testing::CompileSession session;
        const testing::DifferentialOutcome outcome = testing::runDifferential(seed);
        if (outcome.mismatch.empty()) {
            continue;
        }
        if (++mismatches <= shownMismatches) {
            ADD_FAILURE() << "seed " << seed << "\n" << outcome.source << outcome.mismatch;
        } else {
            ADD_FAILURE() << "seed " << seed << ": " << outcome.mismatch.substr(0, 300);
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// This seed once nested do-whiles in a for with 13 VARs live beside an expression that takes 4 registers
// of the 15; the compile refused it, rightly. The generator keeps fewer values live at once.
TEST(DifferentialTest, ARandomProgramKeepsItsValuesWithinTheRegisters) {
    testing::CompileSession session;
    const testing::DifferentialOutcome outcome = testing::runDifferential(148794);
    EXPECT_EQ(outcome.mismatch, "") << outcome.source;
}

// A seed that a run reports must name the same program in every build: the suites build with GCC and with
// Clang, which evaluate a call's arguments in opposite orders. The text is what the generator makes of
// this seed; a deliberate change of the generator changes it.
TEST(DifferentialTest, ASeedNamesOneProgramInEveryBuild) {
    const std::string expected =
        "const k2 = 0;\n"
        "const k1 = 9;\n"
        "void f0(var p1, var p2) {\n"
        "  var v3 = ((p2 - getUserReg(2)) & (13 & 109));\n"
        "  wait(0);\n"
        "  v3 = p1;\n"
        "  setUserReg(3, (k2 + (getUserReg(1) + -3813155)));\n"
        "}\n"
        "setDIO(k2);\n"
        "repeat (3) {\n"
        "  wait(0);\n"
        "}\n";
    EXPECT_EQ(testing::generateProgram(8, {.statements = 2, .depth = 2}).source(), expected);
}

}  // namespace
}  // namespace kelvor
