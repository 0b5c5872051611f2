/*
 * Checks the fixed calibration tables of the device families: which device types have one, how
 * many conditions they hold, and selected ranges, rules and constants. The tables are long, so the
 * tests sample entries and count sweeps with countSwept() instead of repeating them. The RQ
 * correction is checked at its two ends, its middle and for its overall shape.
 */
#include "impedance/ConditionTables.hpp"

#include <gtest/gtest.h>

namespace kelvor {
namespace {

std::size_t countSwept(const std::vector<CalibCondition>& conditions, uint64_t step, bool fourTerminal) {
    std::size_t count = 0;
    for (const auto& condition : conditions) {
        // The predicate's bool adds 1 for a condition that is swept in this step and 0 for one
        // that is not.
        count += fourTerminal ? condition.needsFourTerminal(step) : condition.needsTwoTerminal(step);
    }
    return count;
}

TEST(ConditionTablesTest, FamiliesByDeviceType) {
    EXPECT_FALSE(familyCalibration("JXR800", "").has_value());
    EXPECT_FALSE(familyCalibration("XYZ", "").has_value());
    // The lower-case name must still find the family, and types without a table give an empty
    // optional.
    const auto kx2 = familyCalibration("kx2-5", "");
    ASSERT_TRUE(kx2.has_value());
    EXPECT_EQ(kx2->internalConditions.size(), 16U);
    EXPECT_EQ(kx2->userConditions.size(), 1U);
    EXPECT_TRUE(kx2->internalCorrection.empty());
    EXPECT_EQ(kx2->voltageChannel, 1U);
    // A rule of three indices takes the trace of condition 15 and a ratio of two others, the form
    // that calculateLoad4T() is tested with.
    EXPECT_EQ(kx2->internalConditions[14].loadRule2T, (CalibRule{15, 10, 11}));
    EXPECT_FLOAT_EQ(kx2->internalConditions[8].currentSignalRange, 0.1F);

    const auto rq = familyCalibration("RQ600", "1.3b");
    ASSERT_TRUE(rq.has_value());
    EXPECT_EQ(rq->internalConditions.size(), 36U);
    // The revision selects the constant: "1.3b", with its letter, gives 3.09e-13, and "2.0" gives
    // 3.33e-13.
    EXPECT_DOUBLE_EQ(rq->openCapacitance, 3.09e-13);
    EXPECT_DOUBLE_EQ(familyCalibration("RQ600", "2.0")->openCapacitance, 3.33e-13);
    EXPECT_FLOAT_EQ(rq->internalConditions[21].voltageRange, 0.1F);
    EXPECT_FLOAT_EQ(rq->internalConditions[21].currentRange, 0.00001F);
    // Step 0 of an RQ internal calibration: nine four-terminal and three two-terminal sweeps.
    EXPECT_EQ(countSwept(rq->internalConditions, 0, true), 9U);
    EXPECT_EQ(countSwept(rq->internalConditions, 0, false), 3U);
}

TEST(ConditionTablesTest, RqCorrectionHoldsItsKnownPoints) {
    struct Case {
        const char* revision;
        std::complex<double> first, middle, last;
    };
    const Case cases[] = {
        {"1.3", {43653128.923915, -6287495179.753132}, {249654.645743, -18177843.486275},
         {3479.704656, -54592.318436}},
        {"2.1", {98096604.616587, -5916279822.517369}, {303254.898441, -17228657.970168},
         {2141.626623, -51916.413982}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.revision);
        const auto table = rqInternalCorrection(c.revision);
        // The indices below go up to 200, so a table of another size has to end the test here.
        ASSERT_EQ(table.size(), 201U);
        EXPECT_EQ(table[0], c.first);
        EXPECT_EQ(table[100], c.middle);
        EXPECT_EQ(table[200], c.last);
        // Along the table the real part must fall and the imaginary part climb from large negative
        // values towards zero. A mistyped or swapped entry between the three known points would
        // most likely break this.
        for (std::size_t i = 1; i < table.size(); ++i) {
            EXPECT_LT(table[i].real(), table[i - 1].real());
            EXPECT_GT(table[i].imag(), table[i - 1].imag());
        }
    }
}

}  // namespace
}  // namespace kelvor
