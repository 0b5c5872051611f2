// How one tuning trial is scored from the error and output streams that follow the write of its gains.
#include "module/PidTrialScore.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>

namespace kelvor {
namespace {

constexpr double kRate = 220000.0;  // Sa/s, the tuning's stream rate
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Trial {
    double cost = 0.0;
    uint64_t samples = 0;
};

// Feeds error(t) and output(t) in events of `batch` samples, each event's errors before its outputs (as a data
// server sends the two streams), until the score is done.
Trial run(const std::function<double(double)>& error, const std::function<double(double)>& output,
          uint64_t batch = 1) {
    PidTrialScore score(-10.0, 10.0);
    const uint64_t limit = 100 * PidTrialScore::kBlockSamples;
    const auto time = [](uint64_t k) { return static_cast<double>(k) / kRate; };
    uint64_t k = 0;
    while (!score.done() && k < limit) {
        const uint64_t end = std::min(k + batch, limit);
        for (uint64_t j = k; j < end; ++j) {
            score.addError(j, error(time(j)));
        }
        // The tuner polls no further event once the score is done.
        if (score.done()) {
            k = end;
            break;
        }
        for (uint64_t j = k; j < end; ++j) {
            score.addOutput(j, output(time(j)));
        }
        k = end;
    }
    return {score.done() ? score.cost() : std::nan(""), k};
}

double hum(double t) {
    return 0.1 * std::sin(2.0 * std::numbers::pi * 200.0 * t);
}

TEST(PidTrialScoreTest, ScoresTheSteadyLoopAfterItsTransient) {
    const auto quiet = [](double) { return 1.0; };
    struct Case {
        const char* name;
        std::function<double(double)> error;
        double cost;
    };
    // A hum of 0.1 has the variance 0.005: cost 2.5e-5. A transient of 1 decaying in 5 ms is gone before the
    // samples are scored: the hum alone is what counts.
    const Case cases[] = {
        {"constant error: its square", [](double) { return 0.1; }, 0.01},
        {"hum: its variance squared", hum, 2.5e-5},
        {"decaying transient, then hum", [](double t) { return std::exp(-t / 0.005) + hum(t); }, 2.5e-5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Trial trial = run(c.error, quiet);
        // The hum's partial period in the scored samples moves its mean by up to a few percent of its amplitude.
        EXPECT_NEAR(trial.cost, c.cost, 0.2 * c.cost);
    }
}

TEST(PidTrialScoreTest, ASlowTransientIsWaitedFor) {
    // A transient that decays by half in each block is followed until it stops quieting, then scored: the
    // record right after the write would have cost about 0.1.
    const Trial trial = run([](double t) { return 0.5 * std::exp(-t / 0.05) + hum(t); }, [](double) { return 0.0; });
    EXPECT_GT(trial.samples, 6 * PidTrialScore::kBlockSamples);
    EXPECT_LT(trial.cost, 1e-3);
    // A transient that never ends is scored after the longest wait.
    const Trial endless = run([](double t) { return std::exp(-t / 0.05); }, [](double) { return 0.0; });
    EXPECT_EQ(endless.samples,
              (PidTrialScore::kMaxSettleBlocks + 2) * PidTrialScore::kBlockSamples);
}

TEST(PidTrialScoreTest, AGrowingOrSaturatingLoopFails) {
    struct Case {
        const char* name;
        std::function<double(double)> error;
        std::function<double(double)> output;
        bool fails;
    };
    const auto oscillation = [](double growthPerSecond) {
        return [growthPerSecond](double t) {
            return 1e-3 * std::exp(growthPerSecond * t) * std::sin(2.0 * std::numbers::pi * 300.0 * t);
        };
    };
    // A loop just past the edge of stability beneath the hum it suppresses: its swing grows by a third a block,
    // the second half of the scored samples swings less than twice the first.
    const auto edgeOfStability = [](double t) {
        return 0.15 * hum(t) + 0.01 * std::exp(6.5 * t) * std::sin(2.0 * std::numbers::pi * 1250.0 * t);
    };
    // A hum whose period the blocks cut at different phases: their swings differ, but do not grow.
    const auto slowHum = [](double t) { return 0.1 * std::sin(2.0 * std::numbers::pi * 50.0 * t); };
    // An output swinging from -10 V (the lower limit) to +8 V.
    const auto railToRail = [](double t) {
        return std::clamp(12.0 * std::sin(2.0 * std::numbers::pi * 300.0 * t), -10.0, 8.0);
    };
    const auto midRange = [](double) { return 1.0; };
    const Case cases[] = {
        {"an oscillation growing 75 % a block", oscillation(25.0), midRange, true},
        {"a slow growth beneath a hum", edgeOfStability, midRange, true},
        {"a hum of 50 Hz", slowHum, midRange, false},
        {"an oscillation whose output reaches a limit", oscillation(0.0), railToRail, true},
        {"a steady oscillation well inside the limits", oscillation(0.0), midRange, false},
        {"a decaying oscillation", oscillation(-5.0), midRange, false},
        // An output at a limit while the transient passes is no failure.
        {"a transient at the limit", [](double) { return 0.1; }, [](double t) { return t < 0.01 ? 10.0 : 1.0; },
         false},
    };
    // Sample by sample, and with the whole record in one event of each stream (a data server that sends in
    // large turns under load): the outputs that came after the errors still count.
    for (const uint64_t batch : {uint64_t{1}, 40 * PidTrialScore::kBlockSamples}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", events of " + std::to_string(batch));
            const Trial trial = run(c.error, c.output, batch);
            if (c.fails) {
                EXPECT_EQ(trial.cost, kInf);
            } else {
                EXPECT_TRUE(std::isfinite(trial.cost)) << trial.cost;
            }
        }
    }
}

}  // namespace
}  // namespace kelvor
