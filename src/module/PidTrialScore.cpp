/*
 * Errors are folded into a running mean square per block, and each full block decides the next
 * phase: settling, scoring, sometimes watching, then done. Output samples never move the phase;
 * they record how far their stream has come and its latest touch of a limit. The cost joins both
 * streams, so it has meaning only once done() holds.
 */
#include "module/PidTrialScore.hpp"

#include <algorithm>
#include <limits>

namespace kelvor {

PidTrialScore::PidTrialScore(double lowerLimit, double upperLimit) : lower_(lowerLimit), upper_(upperLimit) {}

void PidTrialScore::Block::add(double value) {
    ++count;
    meanSquare += (value * value - meanSquare) / static_cast<double>(count);
}

// The first block is compared with a previous mean square of 0, so it never counts as quieting.
// Mean squares of 10, 5 and 4 end the settling at the third block: 5 is below 7, but 4 is not
// below 3.5.
void PidTrialScore::endSettlingBlock() {
    ++settleBlocks_;
    const bool quieting = block_.meanSquare < kStillSettling * previousMeanSquare_;
    previousMeanSquare_ = block_.meanSquare;
    block_ = Block{};
    if (settleBlocks_ >= kMaxSettleBlocks || (settleBlocks_ >= kMinSettleBlocks && !quieting)) {
        phase_ = Phase::scoring;
    }
}

void PidTrialScore::endWatchedBlock() {
    const double meanSquare = block_.meanSquare;
    block_ = Block{};
    // Holds for the first scored block, when scored_ is 5000; at the second it is 10000, and it
    // stays there while watching.
    if (phase_ == Phase::scoring && scored_ <= kBlockSamples) {
        firstScoredMeanSquare_ = meanSquare;
        previousMeanSquare_ = meanSquare;
        return;
    }
    if (meanSquare > kGrowth * firstScoredMeanSquare_ && meanSquare > kNegligible) {
        growing_ = true;
        phase_ = Phase::done;
        return;
    }
    const bool stillGrowing = meanSquare > kStillGrowing * previousMeanSquare_ && meanSquare > kNegligible;
    previousMeanSquare_ = meanSquare;
    phase_ = stillGrowing ? Phase::watching : Phase::done;
}

void PidTrialScore::addError(uint64_t tick, double error) {
    if (phase_ == Phase::done) {
        return;
    }
    if (phase_ != Phase::settling) {
        firstScoredTick_ = std::min(firstScoredTick_, tick);
        lastScoredTick_ = tick;
    }
    block_.add(error);
    if (phase_ == Phase::settling) {
        if (block_.count == kBlockSamples) {
            endSettlingBlock();
        }
        return;
    }
    if (phase_ == Phase::scoring) {
        ++scored_;
        const double delta = error - mean_;
        mean_ += delta / static_cast<double>(scored_);
        // Welford's update: one factor uses the mean before this sample, the other the mean after
        // it.
        m2_ += delta * (error - mean_);
    }
    if (block_.count == kBlockSamples) {
        endWatchedBlock();
    }
}

void PidTrialScore::addOutput(uint64_t tick, double output) {
    outputsReached_ = std::max(outputsReached_, tick);
    const double margin = kLimitMargin * (upper_ - lower_);
    if (output >= upper_ - margin || output <= lower_ + margin) {
        lastLimitTick_ = std::max(lastLimitTick_.value_or(tick), tick);
    }
}

double PidTrialScore::cost() const {
    if (saturated() || growing_) {
        return std::numeric_limits<double>::infinity();
    }
    const double variance = m2_ / static_cast<double>(scored_);
    return variance * variance + mean_ * mean_;
}

}  // namespace kelvor
