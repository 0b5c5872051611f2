#pragma once

#include <cstdint>
#include <limits>
#include <optional>

namespace kelvor {

// Scores one tuning trial from the PID's error and output samples that follow the write of its gains.
//
// The samples right after the write hold the trial's transient, and a loop that has begun to oscillate looks
// cheap there while it still grows: the trial is scored only once its transient has passed, on
// kScoredSamples that come after it, and fails (an infinite cost) when its output touches a limit or its swing
// grows. The transient has passed once a block of samples is no longer clearly quieter than the block before
// it, or after kMaxSettleBlocks.
//
// A loop just past the edge of stability grows by a few tens of percent a block, no more than a steady loop's
// blocks differ: while each block swings more than kStillGrowing times the one before, the trial is followed
// on, and it fails once a block swings kGrowth times the first scored block. It is done with the first block
// that does not grow. A loop that grows more slowly than this sees stays near the edge: the tuner asks for a
// gain margin on top (PidTuner).
//
// Samples carry their instrument time (ticks). The streams come in separate events, and one event may hold a
// whole record when the data server sends in large turns: an output that touched a limit inside the scored
// span fails the trial whenever it arrives, and the trial is done only once the output stream has reached the
// last scored error sample, so that a saturation delivered after the error samples is not missed.
//
// Plain value; one trial, one thread.
class PidTrialScore {
public:
    static constexpr uint64_t kBlockSamples = 5000;
    static constexpr uint64_t kScoredSamples = 2 * kBlockSamples;
    static constexpr int kMinSettleBlocks = 2;
    static constexpr int kMaxSettleBlocks = 20;
    // A block whose mean square error is below this fraction of the previous block's is still settling.
    static constexpr double kStillSettling = 0.7;
    // A block whose mean square error is above this multiple of the previous block's is still growing.
    static constexpr double kStillGrowing = 1.1;
    // A block may swing this many times the first scored block before the trial counts as growing.
    static constexpr double kGrowth = 2.0;
    // Mean squares below this are no swing at all (the error of a quiet loop in the simulator).
    static constexpr double kNegligible = 1e-24;
    // An output this close to a limit (as a fraction of the range) is at the limit.
    static constexpr double kLimitMargin = 1e-6;

    PidTrialScore(double lowerLimit, double upperLimit);

    void addError(uint64_t tick, double error);
    void addOutput(uint64_t tick, double output);

    bool done() const { return phase_ == Phase::done && outputsReached_ >= lastScoredTick_; }
    // An output at a limit from the first scored error sample on (the transient may touch the limits).
    bool saturated() const { return lastLimitTick_ && *lastLimitTick_ >= firstScoredTick_; }
    bool growing() const { return growing_; }
    // variance² + mean² of the scored error samples; +infinity for a trial that saturated or grew.
    double cost() const;

private:
    enum class Phase { settling, scoring, watching, done };
    struct Block {
        uint64_t count = 0;
        double meanSquare = 0.0;
        void add(double value);
    };

    void endSettlingBlock();
    void endWatchedBlock();

    double lower_;
    double upper_;
    Phase phase_ = Phase::settling;
    int settleBlocks_ = 0;
    double previousMeanSquare_ = 0.0;
    Block block_;
    // The scored samples: a running mean and sum of squared deviations.
    uint64_t scored_ = 0;
    double mean_ = 0.0;
    double m2_ = 0.0;
    double firstScoredMeanSquare_ = 0.0;
    bool growing_ = false;
    // Instrument times: the scored span of the error stream, how far the output stream has come, and the
    // latest output at a limit.
    uint64_t firstScoredTick_ = std::numeric_limits<uint64_t>::max();
    uint64_t lastScoredTick_ = 0;
    uint64_t outputsReached_ = 0;
    std::optional<uint64_t> lastLimitTick_;
};

}  // namespace kelvor
