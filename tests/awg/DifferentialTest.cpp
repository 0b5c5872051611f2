#include "AwgTestSupport.hpp"
#include "run/DifferentialRun.hpp"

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

}  // namespace
}  // namespace kelvor
