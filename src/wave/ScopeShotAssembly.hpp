#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace kelvor {

struct qoScopeWave;
template <typename T>
class qoData;

// A finished shot of one channel, ready for a job: only the buffer of the shot's sample width holds
// samples.
struct ScopeJobShot {
    std::vector<int16_t> samples16;
    std::vector<int32_t> samples32;
    // NaN: the job uses the full scale.
    float scaling = NAN;
    double offset = 0.0;
    double dt = NAN;
    uint64_t triggerTimestamp = 0;
    uint64_t firstTimestamp = 0;

    bool empty() const { return samples16.empty() && samples32.empty(); }
    void clear() {
        samples16.clear();
        samples32.clear();
    }
};

// Collects the blocks of the scope shots of one channel, checks that a shot arrived whole and in order
// and swaps a complete, valid shot into `job` (setting shotReady). Sizes come from the data server and
// are checked: a shot longer than kMaxScopeShotSamples, a block whose samples do not hold what it
// announces, a channel outside 0..3 and a shot without a positive, finite sample interval are refused.
// Used on the session's thread only.
class ScopeShotAssembly {
public:
    // Feeds the node's blocks newer than the newest taken so far; with hold a finished shot is dropped.
    void addScopeNode(const qoData<qoScopeWave>& node, uint32_t channel, bool hold);
    void addScopeBlock(const qoScopeWave& block, uint32_t channel, bool hold);

    // Takes over where another assembly of the same node stands, so that its blocks are not taken twice.
    void continueFrom(const ScopeShotAssembly& other) {
        clockPeriod = other.clockPeriod;
        lastShotTimestamp = std::max(lastShotTimestamp, other.lastShotTimestamp);
    }

    // Seconds per tick of the scope node, taken on every addScopeNode.
    double clockPeriod = NAN;
    ScopeJobShot job;
    bool shotReady = false;

private:
    bool copyBlock(const qoScopeWave& block, uint32_t channel);
    template <class Sample>
    bool copySamples(const qoScopeWave& block, const std::vector<Sample>& source, uint32_t channel,
                     std::vector<Sample>& target);

    ScopeJobShot pending;
    uint64_t lastShotTimestamp = 0;
    int64_t lastBlockNumber = -1;
    uint64_t filled = 0;
    bool shotValid = false;
};

}  // namespace kelvor
