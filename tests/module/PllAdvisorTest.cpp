#include "module/PllAdvisor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "module/ModuleTestServer.hpp"
#include "node/AdvisorWave.hpp"
#include "node/Data.hpp"
#include "node/NodeTree.hpp"

namespace kelvor {
namespace {

using test::eventually;
using test::moduleParameter;

// One advisor, started and executed, as a tab drives it.
class PllAdvisorFixture : public testing::Test {
protected:
    void SetUp() override {
        advisor_ = std::make_unique<PllAdvisor>(nullptr, test::moduleTestServerAddress(), ModuleFolders{});
        advisor_->start();
        advisor_->execute();
        // The first turn finds p = 1 against the internal default and publishes its response.
        ASSERT_TRUE(eventually([this] { return !bode().getSignal("grid").empty(); }));
    }
    void TearDown() override { advisor_->stop(); }

    double number(const std::string& name) { return moduleParameter<CoreDouble>(*advisor_, "pllAdvisor/" + name); }
    int64_t integer(const std::string& name) {
        return moduleParameter<CoreInteger>(*advisor_, "pllAdvisor/" + name);
    }
    CoreAdvisorWave bode() {
        DAQNodeTree tree;
        advisor_->get("pllAdvisor/bode", tree);
        return static_cast<qoData<CoreAdvisorWave>&>(*tree["/bode"]).getLastValue();
    }
    // Sets a coefficient change and waits for the response it publishes.
    void respond(const std::string& name, double value) {
        const double before = number("pmfreq") + number("pllbw");
        advisor_->set("pllAdvisor/" + name, value);
        advisor_->set("pllAdvisor/p", number("p") + 0.25);
        ASSERT_TRUE(eventually([&] { return number("pllbw") + number("pmfreq") != before; }));
    }
    // Asks for the advice of the target and waits for its publishing, which alone clears the request.
    void calculate() {
        advisor_->set("pllAdvisor/calculate", int64_t{1});
        ASSERT_TRUE(eventually([&] { return integer("calculate") == 0; }));
        EXPECT_NEAR(number("pllbw") / number("targetbw"), 1.0, 0.3);
    }

    std::unique_ptr<PllAdvisor> advisor_;
};

TEST_F(PllAdvisorFixture, FreshAdvisorPublishesTheDefaultController) {
    EXPECT_EQ(number("p"), 1.0);
    EXPECT_EQ(number("rate"), 14062500.0);
    const CoreAdvisorWave wave = bode();
    ASSERT_EQ(wave.getSignal("grid").size(), 250U);
    EXPECT_NEAR(wave.getSignal("grid").front(), 0.1, 1e-15);
    EXPECT_NEAR(wave.getSignal("grid").back(), 200000.0, 1e-9);
    EXPECT_EQ(wave.getSignal("x").size(), 250U);
    EXPECT_EQ(wave.getSignal("y").size(), 250U);
    EXPECT_EQ(integer("stable"), number("pm") >= 60.0 ? 1 : 0);
}

TEST_F(PllAdvisorFixture, RatesSnapToPowerOfTwoDivisions) {
    struct Case {
        double rate;
        double snapped;
    };
    for (const Case& c : std::vector<Case>{{3600000.0, 3515625.0}, {100.0, 109863.28125}, {0.0, 14062500.0}}) {
        SCOPED_TRACE(c.rate);
        // A response still running publishes the rate it computed with, over a new one: set it again then.
        ASSERT_TRUE(eventually([&] {
            if (number("rate") == c.snapped) {
                return true;
            }
            advisor_->set("pllAdvisor/rate", c.rate);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return number("rate") == c.snapped;
        }));
    }
}

TEST_F(PllAdvisorFixture, DemodulatorBandwidthAboveOneMegahertzIsLimited) {
    respond("demodbw", 2e6);
    EXPECT_EQ(number("demodbw"), 1e6);
}

TEST_F(PllAdvisorFixture, CalculationPublishesGainsAndFlags) {
    advisor_->set("pllAdvisor/targetbw", 100.0);
    advisor_->set("pllAdvisor/order", int64_t{4});
    calculate();
    EXPECT_EQ(number("d"), 0.0);
    EXPECT_LT(number("p"), 0.0);
    EXPECT_EQ(number("rate"), 109863.28125);
    EXPECT_EQ(integer("targetfail"), 100.0 > number("pllbw") ? 1 : 0);
    EXPECT_EQ(integer("stable"), number("pm") >= 60.0 ? 1 : 0);
    EXPECT_NEAR(number("pllbw"), 100.0, 5.0);
    EXPECT_GT(number("pmfreq"), 0.0);
    EXPECT_EQ(bode().getSignal("grid").size(), 250U);

    // An illegal order in a calculation becomes 1. The order and the request arrive apart: a turn between them
    // keeps the order in force, so ask again then.
    EXPECT_TRUE(eventually([&] {
        advisor_->set("pllAdvisor/order", int64_t{9});
        advisor_->set("pllAdvisor/calculate", int64_t{1});
        return eventually([&] { return integer("calculate") == 0; }) && integer("order") == 1;
    }));
}

TEST_F(PllAdvisorFixture, IllegalOrderWithoutCalculationKeepsTheAdvisorRunning) {
    advisor_->set("pllAdvisor/order", int64_t{3});
    respond("order", 3.0);
    advisor_->set("pllAdvisor/order", int64_t{9});
    ASSERT_TRUE(eventually([this] { return integer("order") == 3; }));
    EXPECT_FALSE(advisor_->finished());
    // Still calculating.
    advisor_->set("pllAdvisor/targetbw", 1000.0);
    calculate();
    EXPECT_NEAR(number("pllbw"), 1000.0, 100.0);
}

// A request right after a coefficient change lands before, during or after that change's response; it is
// never lost, and its search publishes the advice for the target.
TEST_F(PllAdvisorFixture, ARequestDuringAResponseStartsItsSearchAfterIt) {
    advisor_->set("pllAdvisor/targetbw", 1000.0);
    for (const double p : {2.0, 5.0, 0.5, 8.0, 3.0, 0.25, 6.0, 1.5}) {
        SCOPED_TRACE(p);
        advisor_->set("pllAdvisor/p", p);
        advisor_->set("pllAdvisor/calculate", int64_t{1});
        ASSERT_TRUE(eventually([&] { return integer("calculate") == 0; }));
        EXPECT_NEAR(number("pllbw"), 1000.0, 100.0);
        EXPECT_NE(number("p"), p);
    }
}

TEST_F(PllAdvisorFixture, CalculateTwoHoldsEveryCheck) {
    advisor_->set("pllAdvisor/calculate", int64_t{2});
    advisor_->set("pllAdvisor/rate", 100.0);
    // Nothing to wait for: a turn later the rate still reads as set.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(number("rate"), 100.0);
    advisor_->set("pllAdvisor/calculate", int64_t{0});
    ASSERT_TRUE(eventually([this] { return number("rate") == 109863.28125; }));
}

}  // namespace
}  // namespace kelvor
