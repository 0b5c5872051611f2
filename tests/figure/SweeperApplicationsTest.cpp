/*
 * Checks the sweeper's helper functions by feeding them literal inputs and comparing the results
 * with values written out here. The application mode, with the precision and a hardware flag,
 * selects a preset; the same mode number selects a help text, and both lookups refuse a number
 * outside the range. The remaining cases cover filter conversions, signal names and the history
 * list's colour text. The tests share no state and can run in any order.
 */
#include "client/QOAPIException.hpp"
#include "figure/HTMLHistoryList.hpp"
#include "figure/SweeperApplications.hpp"
#include "module/DAQBwTc.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace kelvor {
namespace {

// The first three members are the arguments of the lookup; the last is the complete preset it has
// to return.
struct PresetCase {
    int64_t application;
    bool high;
    bool kx2;
    SweeperPreset expected;
};

TEST(SweeperApplications, PresetsFollowTheTableForEveryModeAndPrecision) {
    // The presets are filled by position, so reordering the members of SweeperPreset would shift
    // these numbers, possibly without a compile error. The rows show which input matters: in mode
    // 4 high precision raises the omega suppression from 80 to 100, and in mode 6 at high
    // precision kx2 raises it from 60 to 80.
    const PresetCase cases[] = {
        {0, true, false, {0, false, 0, 1e-4, 1, 0, 0, 0, 1250000, false, 40, 4, false, false}},
        {0, false, false, {0, false, 0, 0.01, 1, 0, 0, 0, 1250000, false, 40, 4, false, false}},
        {1, true, false, {0, false, 0, 1e-4, 1000, 15, 0, 0, 1250000, false, 40, 4, false, false}},
        {1, false, false, {0, false, 0, 0.01, 100, 5, 0, 0, 1250000, false, 40, 4, false, false}},
        {2, true, false, {1, true, 0, 1e-7, 1000, 50, 0, 0, 1250000, false, 60, 4, false, false}},
        {2, false, false, {1, true, 0, 1e-4, 100, 15, 0, 0, 1250000, false, 60, 4, false, false}},
        {3, true, false, {0, false, 0.01, 1e-4, 1000, 15, 0, 0, 100, true, 40, 8, false, false}},
        {3, false, false, {0, false, 0.01, 0.01, 100, 5, 0, 0, 1000, true, 40, 8, false, false}},
        {4, true, false, {0, false, 0, 1e-4, 1000, 15, 0, 0, 1250000, false, 100, 8, false, false}},
        {4, false, false, {0, false, 0, 0.01, 100, 5, 0, 0, 1250000, false, 80, 8, false, false}},
        {5, true, false, {0, false, 0.01, 1e-4, 1000, 0, 0, 0, 100, true, 40, 8, true, false}},
        {5, false, false, {0, false, 0.01, 0.01, 100, 0, 0, 0, 1000, true, 40, 8, true, false}},
        {6, true, false, {0, false, 0, 0.01, 1000, 15, 0, 0, 100, true, 60, 8, false, false}},
        {6, false, true, {0, false, 0, 0.1, 100, 5, 0, 0, 1000, true, 80, 8, false, false}},
        {6, true, true, {0, false, 0, 0.01, 1000, 15, 0, 0, 100, true, 80, 8, false, false}},
    };
    for (const PresetCase& c : cases) {
        // Many rows differ in one input only, so a failure has to name all three to identify its
        // row.
        SCOPED_TRACE(testing::Message() << "mode " << c.application << " high " << c.high << " kx2 " << c.kx2);
        const SweeperPreset p = sweeperPreset(c.application, c.high, c.kx2);
        const SweeperPreset& e = c.expected;
        EXPECT_EQ(p.rms, e.rms);
        EXPECT_EQ(p.spectralDensity, e.spectralDensity);
        EXPECT_DOUBLE_EQ(p.settlingTime, e.settlingTime);
        EXPECT_DOUBLE_EQ(p.settlingInaccuracy, e.settlingInaccuracy);
        EXPECT_EQ(p.averagingSample, e.averagingSample);
        EXPECT_DOUBLE_EQ(p.averagingTc, e.averagingTc);
        // Bandwidth, its mode and the AWG flag are held to fixed values for every row; what a row
        // carries in those positions is not read.
        EXPECT_DOUBLE_EQ(p.bandwidth, 0.0);
        EXPECT_EQ(p.bandwidthMode, 0);
        EXPECT_DOUBLE_EQ(p.maxBandwidth, e.maxBandwidth);
        EXPECT_EQ(p.bandwidthOverlap, e.bandwidthOverlap);
        EXPECT_DOUBLE_EQ(p.omegaSuppression, e.omegaSuppression);
        EXPECT_EQ(p.order, e.order);
        EXPECT_EQ(p.sincFilter, e.sincFilter);
        EXPECT_FALSE(p.awgControl);
    }
    // The accepted modes run from 0 to 6, so these are the nearest values beyond each end. A mode
    // added at the end would make 7 legal and this check would have to move.
    for (const int64_t illegal : {int64_t{-1}, int64_t{7}}) {
        EXPECT_THROW(sweeperPreset(illegal, true, false), QOAPIException);
        EXPECT_THROW(sweeperApplicationHelp(illegal), QOAPIException);
    }
}

TEST(SweeperApplications, HelpTextsAreTheSystemsOwn) {
    // The pieces are joined with nothing between them, so the blank at the end of a piece is part
    // of the compared text.
    EXPECT_EQ(sweeperApplicationHelp(0),
              "Only one data sample is acquired per sweeper point. This application mode is best suited for sweeps "
              "with full frequency coverage. For narrow frequency band sweeping use the Frequency Response Analyzer "
              "(FRA) application mode.");
    // Three double blanks, as the system has always shown them.
    EXPECT_EQ(sweeperApplicationHelp(2),
              "Multiple data samples are acquired per sweeper point of which the  standard deviation is displayed "
              "(e.g. to determine input noise).  Spectral density is enabled to get the noise value. For input "
              "noise  measurements select the x-value as input signal in the 'Control' subtab.");
    EXPECT_EQ(sweeperApplicationHelp(6),
              "Optimized parameters for impedance measurements. This application mode uses narrow bandwidth filter "
              "settings to achieve high calibration accuracy.");
    // Reaches the modes whose wording is not compared above. It also ties the count to the lookup:
    // a count larger than the accepted range would end in an exception here.
    for (int64_t mode = 0; mode < kSweeperApplicationCount; ++mode) {
        EXPECT_FALSE(sweeperApplicationHelp(mode).empty());
    }
}

// The figure shows a module bandwidth (noise-equivalent, Hz) as a time constant or a 3 dB bandwidth of the
// same filter, and takes an edit back without drift, for every order.
TEST(SweeperApplications, TimeConstantAndBandwidthConvertForAllOrders) {
    // Both tables are indexed by order - 1. An entry here is the 3 dB frequency of that many equal
    // low-pass stages relative to a single stage's, sqrt(2^(1/n) - 1); for order 2 that gives
    // 0.6436.
    const double factor3dB[] = {1,
                                0.643594252905583,
                                0.509824528533959,
                                0.434979442046082,
                                0.385614256734674,
                                0.349945779099238,
                                0.322629065141088,
                                0.300845030979835};
    const double factorNEBW[] = {std::numbers::pi / 2, std::numbers::pi / 4, 0.589048622548086, 0.490873852123405,
                                 0.429512264413489,    0.386562922927733,    0.354349660176354, 0.329039104803442};
    const double nebw = 100.0;
    for (int64_t order = 1; order <= 8; ++order) {
        SCOPED_TRACE(order);
        const DemodulatorFilter filter(order);
        // For order 1 the time constant is (pi / 2) / (2 * pi * 100) = 0.0025 s, and the 3 dB
        // bandwidth that follows from it is about 63.66 Hz.
        const double tc = filter.convertTcNEBW(nebw);
        // With 2 * pi * 100 in the divisor, a tolerance of 1e-15 lets the factors differ by about
        // 6e-13 only, so the table's digits must match those the filter uses.
        EXPECT_NEAR(tc, factorNEBW[order - 1] / (2 * std::numbers::pi * nebw), 1e-15);
        const double bw3dB = filter.convertTcBw3dB(tc);
        EXPECT_NEAR(bw3dB, nebw * factor3dB[order - 1] / factorNEBW[order - 1], 1e-9);
        // The conversion is its own inverse, since each side is the factor divided by 2 * pi times
        // the other. Feeding 0.0025 s back in at order 1 returns 100 Hz.
        EXPECT_NEAR(filter.convertTcNEBW(tc), nebw, 1e-9);
        EXPECT_NEAR(filter.bw3dBToNEBW(bw3dB), nebw, 1e-9);
    }
    // A bandwidth of 0 shows the floor of the conversion, not an infinity.
    EXPECT_DOUBLE_EQ(DemodulatorFilter(1).convertTcNEBW(0.0), (std::numbers::pi / 2) / (2 * std::numbers::pi * 1e-15));
}

TEST(SweeperApplications, SuffixesAndDualNames) {
    // The number picks the statistic, 1 for Rms and 2 for Pwr, and the flags append BWN or Cal
    // after it. With 0 and no flag the suffix is empty.
    EXPECT_EQ(sweeperSignalSuffix(1, true, false), "RmsBWN");
    EXPECT_EQ(sweeperSignalSuffix(2, false, true), "PwrCal");
    EXPECT_EQ(sweeperSignalSuffix(0, false, false), "");
    EXPECT_EQ(stripSweeperSignalSuffix("RPwrCal"), "R");
    // The suffix itself starts with an R, so only the trailing "RmsBWN" may go and the signal's
    // own R has to stay.
    EXPECT_EQ(stripSweeperSignalSuffix("RRmsBWN"), "R");
    // Either half of a pair leads to the same two names, as X and Y do. Frequency is one-sided: it
    // takes Theta as its phase, while Theta itself pairs with R. A name without a partner is
    // returned for both halves.
    const struct {
        const char* signal;
        const char* amplitude;
        const char* phase;
    } pairs[] = {{"X", "X", "Y"},         {"Y", "X", "Y"},           {"Theta", "R", "Theta"},
                 {"ImagZ", "RealZ", "ImagZ"}, {"AbsZ", "AbsZ", "PhaseZ"}, {"Frequency", "Frequency", "Theta"},
                 {"AuxIn1", "AuxIn0", "AuxIn1"}, {"Param0", "Param0", "Param1"}, {"Other", "Other", "Other"}};
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair.signal);
        const DualSignalNames names = dualSignalNames(pair.signal);
        EXPECT_EQ(names.amplitude, pair.amplitude);
        EXPECT_EQ(names.phase, pair.phase);
    }
}

TEST(SweeperHistoryList, ColoursReadAndWriteAsThePageShowsThem) {
    EXPECT_EQ(detail::HTMLHistoryList::parseColor("#00ff00"), 0xFF00FF00U);
    EXPECT_EQ(detail::HTMLHistoryList::parseColor("#1A2B3C"), 0xFF1A2B3CU);
    // Text that is no colour yields opaque black instead of an error.
    EXPECT_EQ(detail::HTMLHistoryList::parseColor("no colour"), 0xFF000000U);
    // The top byte is opacity and is left out of the text, and the digits come out in upper case,
    // so "#00ff00" returns as "#00FF00" after a round trip.
    EXPECT_EQ(detail::HTMLHistoryList::formatColor(0xFF00FF00U), "#00FF00");
    EXPECT_EQ(detail::HTMLHistoryList::formatColor(detail::HTMLHistoryList::kDefaultColor), "#7F7F7F");
}

}  // namespace
}  // namespace kelvor
