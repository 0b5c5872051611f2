/*
 * Stops a compile that nests too deeply, builds too many assembler entries or runs too long.
 * start() sets the baselines that enter() measures against, so it must run first.
 */
#include "awg/CompileLimits.hpp"

#include "awg/Asm.hpp"
#include "awg/ErrorMessages.hpp"

namespace kelvor {
namespace {

// The clock and the entry count are read once in this many evaluations.
constexpr uint32_t checkInterval = 256;

}  // namespace

void CompileBudget::start(const CompileLimits& limits, Clock clock) {
    limits_ = limits;
    clock_ = std::move(clock);
    deadline_ = clock_.now() + limits_.time;
    firstEntry_ = asmEntriesBuilt();
    depth_ = 0;
    calls_ = 0;
}

void CompileBudget::enter() {
    ++depth_;
    if (depth_ > limits_.evaluationDepth) {
        // Taken back before throwing, so a failed enter leaves depth_ unchanged.
        --depth_;
        throw CompileDepthException(formatMessage(220, limits_.evaluationDepth));
    }
    // Depth is tested on each call, the costlier limits only on calls 256, 512 and so on.
    if (++calls_ % checkInterval != 0) {
        return;
    }
    const char* reason = nullptr;
    if (asmEntriesBuilt() - firstEntry_ > limits_.asmEntries) {
        reason = "the program grows beyond the memory of a compile";
    } else if (clock_.now() > deadline_) {
        reason = "the compile takes too long";
    }
    if (reason) {
        --depth_;
        throw CompileLimitException(formatMessage(221, reason));
    }
}

}  // namespace kelvor
