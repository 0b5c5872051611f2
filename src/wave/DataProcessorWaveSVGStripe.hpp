#pragma once

#include "node/Samples.hpp"
#include "wave/DataProcessorBase.hpp"

#include <cstdint>
#include <limits>
#include <ostream>
#include <vector>

namespace kelvor {

// One tracked baseline sample in pixels of the plot area: column from its left edge, heights above its
// bottom edge of the value and of the value plus the trigger level and the two hysteresis edges.
struct StripePoint {
    // The level rows of a point drawn without a trigger level.
    static constexpr int32_t kNoLevel = std::numeric_limits<int32_t>::min();

    int32_t x = 0;
    int32_t y = 0;
    int32_t levelY = kNoLevel;
    int32_t lowY = kNoLevel;
    int32_t highY = kNoLevel;
};

// The software trigger's tracking stripe: the tracked baseline as a dashed line, the level riding on it
// and the hysteresis band around the level. x counts clock ticks from xOrigin, the trigger time.
class DataProcessorWaveSVGStripe final : public DataProcessorBase {
public:
    void updateDataRange() override {}
    // Empties a list that holds points and makes room for the count.
    void restart(uint64_t expectedCount, bool decimate) override;
    void render(std::ostream& out) override;
    void writeText(std::ostream&) override {}

    // x in ticks since xOrigin; level, low and high are offsets from the value in its own units (NaN
    // level: no level lines). A point the axes cannot place is not added.
    void addPoint(double x, double value, double level, double low, double high);

    const std::vector<StripePoint>& stripePoints() const { return points; }

private:
    std::vector<StripePoint> points;
};

// Fills the stripe from the tracked samples (time-ordered) that the visible window shows, one beyond each
// edge while fewer than 20 lie inside. tick: physical x units per clock tick.
void fillTrackingStripe(DataProcessorWaveSVGStripe& stripe, const std::vector<CoreDouble>& samples,
                        double tick, double level, double low, double high);

}  // namespace kelvor
