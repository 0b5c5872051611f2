/*
 * Checks when the FFT wrappers build a plan, what they do without one, and the sign and scale of
 * their results. A subclass counts the plans and can withhold them.
 */
#include "module/FFTPlans.hpp"

#include <gtest/gtest.h>

namespace kelvor {
namespace {

// Counts the plans made; `refuse` stands for FFTW giving no plan.
class CountingRealPlan : public FFTWRealToComplex {
public:
    int plansMade = 0;
    bool refuse = false;

protected:
    // Counted before the refusal, so a refused attempt counts too.
    fftw_plan createPlan(uint64_t n) override {
        ++plansMade;
        return refuse ? nullptr : FFTWRealToComplex::createPlan(n);
    }
};

TEST(FFTPlans, APlanIsMadeOnlyWhenTheLengthChanges) {
    CountingRealPlan plan;
    plan.setSize(16);
    plan.setSize(16);
    EXPECT_EQ(plan.plansMade, 1);
    plan.setSize(32);
    EXPECT_EQ(plan.plansMade, 2);
    EXPECT_EQ(plan.input.size(), 32u);
    // Real input of length n has n/2 + 1 distinct bins: 32/2 + 1 = 17.
    EXPECT_EQ(plan.output.size(), 17u);
    // A unit impulse transforms to ones.
    std::fill(plan.input.begin(), plan.input.end(), 0.0);
    plan.input[0] = 1.0;
    ASSERT_TRUE(plan.execute());
    for (const auto& bin : plan.output) {
        EXPECT_DOUBLE_EQ(bin.real(), 1.0);
        EXPECT_DOUBLE_EQ(bin.imag(), 0.0);
    }
}

TEST(FFTPlans, WithoutAPlanNothingRuns) {
    CountingRealPlan plan;
    EXPECT_FALSE(plan.execute());
    plan.setSize(16);
    // A plan for 16 already exists, so this also shows that it is not kept when the next is
    // refused.
    plan.refuse = true;
    plan.setSize(64);
    EXPECT_EQ(plan.size(), 0u);
    EXPECT_FALSE(plan.execute());
}

TEST(FFTPlans, ComplexTransformIsForwardAndUnnormalised) {
    FFTWComplexToComplex plan;
    plan.setSize(4);
    plan.input = {{0, 0}, {1, 0}, {0, 0}, {0, 0}};
    ASSERT_TRUE(plan.execute());
    // X_k = e^(-2 pi i k/4).
    EXPECT_NEAR(plan.output[1].real(), 0.0, 1e-15);
    // A backward transform would give +1 here, and one scaled by 1/4 would give -0.25.
    EXPECT_NEAR(plan.output[1].imag(), -1.0, 1e-15);
    EXPECT_NEAR(plan.output[2].real(), -1.0, 1e-15);
}

}  // namespace
}  // namespace kelvor
