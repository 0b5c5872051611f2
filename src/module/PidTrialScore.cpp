#include "module/PidTrialScore.hpp"

#include <limits>

namespace kelvor {

PidTrialScore::PidTrialScore(double lowerLimit, double upperLimit) : lower_(lowerLimit), upper_(upperLimit) {}

void PidTrialScore::Block::add(double value) {
    ++count;
    meanSquare += (value * value - meanSquare) / static_cast<double>(count);
}

void PidTrialScore::endSettlingBlock() {
    ++settleBlocks_;
    const bool quieting = block_.meanSquare < kStillSettling * previousMeanSquare_;
    previousMeanSquare_ = block_.meanSquare;
    block_ = Block{};
    if (settleBlocks_ >= kMaxSettleBlocks || (settleBlocks_ >= kMinSettleBlocks && !quieting)) {
        phase_ = Phase::scoring;
    }
}

void PidTrialScore::addError(double error) {
    if (phase_ == Phase::settling) {
        block_.add(error);
        if (block_.count == kBlockSamples) {
            endSettlingBlock();
        }
        return;
    }
    if (phase_ != Phase::scoring) {
        return;
    }
    ++scored_;
    const double delta = error - mean_;
    mean_ += delta / static_cast<double>(scored_);
    m2_ += delta * (error - mean_);
    halves_[scored_ <= kScoredSamples / 2 ? 0 : 1].add(error);
    if (scored_ == kScoredSamples) {
        phase_ = Phase::done;
    }
}

void PidTrialScore::addOutput(double output) {
    if (phase_ != Phase::scoring) {
        return;
    }
    const double margin = kLimitMargin * (upper_ - lower_);
    if (output >= upper_ - margin || output <= lower_ + margin) {
        saturated_ = true;
    }
}

bool PidTrialScore::growing() const {
    return halves_[1].meanSquare > kGrowth * halves_[0].meanSquare && halves_[1].meanSquare > kNegligible;
}

double PidTrialScore::cost() const {
    if (saturated_ || growing()) {
        return std::numeric_limits<double>::infinity();
    }
    const double variance = m2_ / static_cast<double>(scored_);
    return variance * variance + mean_ * mean_;
}

}  // namespace kelvor
