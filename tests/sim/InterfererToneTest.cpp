// The interferer tone beside the drives: its command line, its nodes and what a demodulator hears of it.
#include "sim/InterfererTone.hpp"
#include "sim/SimOptions.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace kelvor {
namespace {

TEST(InterfererToneTest, TheCommandLineTakesAmplitudeAndOffsetAndRefusesAnythingElse) {
    const auto options = parseSimOptions({"--interferer", "0.01,-250.5"});
    ASSERT_TRUE(options.interferer);
    EXPECT_EQ(options.interferer->first, 0.01);
    EXPECT_EQ(options.interferer->second, -250.5);
    EXPECT_FALSE(parseSimOptions({}).interferer);
    for (const char* bad : {"0.01", "0.01,", ",50", "-1,50", "a,50", "0.01,50x", "inf,50", "0.01;50"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(parseSimOptions({"--interferer", bad}), std::invalid_argument);
    }
}

TEST(InterfererToneTest, ADemodulatorHearsTheToneAtItsOffsetFromTheDrive) {
    SimNodeTree tree;
    const InterfererTone tone(tree, "/dev1/");
    EXPECT_FALSE(tone.beat(100e3, 100e3, 0.0)) << "off until it has an amplitude";

    InterfererTone::setEverywhere(tree, 0.02, 50.0);
    EXPECT_EQ(tree.find("/dev1/sim/interferer/amplitude")->asDouble(), 0.02);
    // A demodulator 10 Hz above the drive, its reference turned by a quarter period.
    const auto beat = tone.beat(100e3, 100e3 + 10.0, std::numbers::pi / 2);
    ASSERT_TRUE(beat);
    EXPECT_DOUBLE_EQ(beat->offset, 40.0);
    EXPECT_NEAR(std::abs(beat->amplitude), 0.02 / std::numbers::sqrt2, 1e-15);
    EXPECT_NEAR(std::arg(beat->amplitude), -std::numbers::pi / 2, 1e-12);
}

}  // namespace
}  // namespace kelvor
