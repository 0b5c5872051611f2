// The sweep module's results: points into the history tree, reads, and saving to file.
#include <algorithm>

#include <boost/make_shared.hpp>

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "client/QOAPIException.hpp"
#include "module/DAQSweeperImpl.hpp"
#include "module/SweepLimits.hpp"
#include "node/Data.hpp"

namespace kelvor::impl {

namespace {

// Turns the statistics of a sweep point into waves held in history_, one node per path, and hands
// those waves to readers or to a file. storePoint picks the wave type from the event's value type,
// finds or creates the path's newest wave and fills one grid point of it. historyEntriesAllowed
// and trimHistory bound the entries kept per path. readSpecifics gives out history_ under
// settingsMutex once the sweep has finished, and otherwise takes the data from transfer_ in a
// callback passed to requestRead.
CoreSweeperWave::SweepResultType_enum resultTypeOf(uint32_t valueType) {
    switch (valueType) {
        case QO_VALUE_TYPE_DEMOD_SAMPLE:
            return CoreSweeperWave::SWEEP_RESULT_DEMOD;
        case QO_VALUE_TYPE_IMPEDANCE_SAMPLE:
            return CoreSweeperWave::SWEEP_RESULT_IMPEDANCE;
        default:
            return CoreSweeperWave::SWEEP_RESULT_VALUE;
    }
}

// Bytes of the newest entry of a node: every signal of its wave.
uint64_t entryBytes(const qoNode& node) {
    const auto* waves = dynamic_cast<const qoData<CoreSweeperWave>*>(&node);
    if (waves == nullptr || waves->chunks.empty() || waves->chunks.back()->data.empty()) {
        return 0;
    }
    const CoreSweeperWave& wave = waves->chunks.back()->data.back();
    // With 10 double and 2 uint signals over 100 points this gives 12 * 100 * 8 = 9600 bytes.
    return (wave.doubleSignals.size() + wave.uintSignals.size()) * wave.samplecount * sizeof(double);
}

}  // namespace

void DAQSweeperImpl::storePoint(const std::string& path, uint64_t point, const EventStatisticsBase& statistics) {
    qoNodePtr& slot = history_[path];
    if (!slot) {
        auto created = boost::make_shared<qoData<CoreSweeperWave>>(1);
        uint64_t entries = 1;
        // A path that first appears late starts with as many chunks as the first other node,
        // because trimHistory judges the whole tree by one node's count.
        for (const auto& [other, node] : history_) {
            if (other != path && node) {
                entries = std::max<uint64_t>(node->chunkCount(), 1);
                break;
            }
        }
        created->resizeChunks(entries);
        created->setFlag(true);
        slot = created;
    }
    auto& node = static_cast<qoData<CoreSweeperWave>&>(*slot);
    // A clearing read leaves nodes with zero chunks, and back() below needs at least one.
    if (node.chunks.empty()) {
        node.addChunks(1);
    }
    auto& chunk = *node.chunks.back();
    const auto type = resultTypeOf(event_->valueType);
    // The wave is sized for the whole grid at its first point, and later points fill the same one.
    // With both options on, flags is 2 + 1 = 3.
    if (chunk.data.empty()) {
        const auto flags = static_cast<uint8_t>((settings_.sincFilter ? 2 : 0) + (settings_.phaseUnwrap ? 1 : 0));
        chunk.data.emplace_back(type, points_.size(), flags, static_cast<uint8_t>(settings_.scan),
                                static_cast<uint8_t>(settings_.bandwidthControl));
    }
    CoreSweeperWave& wave = chunk.data.back();
    share_.noteStored(path, point, wave.samplecount);
    const double g = points_.grid[point];
    // Negative times become 0 first, as -1 cast to unsigned would turn into a huge time.
    const auto set = static_cast<uint64_t>(std::max<int64_t>(setTimes_[point], 0));
    const auto settled = static_cast<uint64_t>(std::max<int64_t>(settledTimes_[point], 0));
    const auto& accumulators = statistics.accumulators();
    if (type == CoreSweeperWave::SWEEP_RESULT_VALUE) {
        wave.fillValueSignals(statistics.lastTimestamp, g, points_.bandwidth[point], accumulators, point);
        return;
    }
    uint64_t demodIndex = statistics.index();
    // An impedance result's index counts channels in imps_, so the demodulator behind it has to be
    // looked up.
    if (type == CoreSweeperWave::SWEEP_RESULT_IMPEDANCE) {
        demodIndex = statistics.index() < imps_.size() ? imps_[statistics.index()].currentDemod : 0;
    }
    double bandwidth = points_.bandwidth[point];
    double tc = points_.timeconstant[point];
    // In mode 0 the demodulator's own record replaces the per-point values; an index outside
    // demods_ keeps them.
    if (settings_.bandwidthControl == 0 && demodIndex < demods_.size()) {
        bandwidth = demods_[demodIndex].bandwidth;
        tc = demods_[demodIndex].timeconstant;
    }
    if (type == CoreSweeperWave::SWEEP_RESULT_DEMOD) {
        wave.fillDemodSignals(statistics.lastTimestamp, g, bandwidth, accumulators, tc, tc, points_.settling[point],
                              set, settled, point);
    } else {
        wave.fillImpedanceSignals(statistics.lastTimestamp, g, bandwidth, accumulators, tc, tc,
                                  points_.settling[point], set, settled, point);
    }
    // Runs again after each stored point, on the signals that rewrittenSignals lists for the flat
    // read.
    if (settings_.phaseUnwrap) {
        wave.unwrap(type == CoreSweeperWave::SWEEP_RESULT_DEMOD ? "phase" : "phasez");
    }
}

uint64_t DAQSweeperImpl::historyEntriesAllowed() const {
    uint64_t bytesPerEntry = 0;
    for (const auto& [path, node] : history_) {
        if (node) {
            bytesPerEntry += entryBytes(*node);
        }
    }
    return historyEntriesWithinBudget(bytesPerEntry, historyLength_);
}

void DAQSweeperImpl::trimHistory(uint64_t keepAtMost) {
    if (history_.empty() || history_.firstChunkCount() <= keepAtMost) {
        return;
    }
    for (auto& [path, node] : history_) {
        if (node && node->chunkCount() > keepAtMost) {
            node->resizeChunks(keepAtMost);
        }
    }
}

std::vector<std::string> DAQSweeperImpl::rewrittenSignals() const {
    if (!settings_.phaseUnwrap) {
        return {};
    }
    return {"phase", "phasez"};
}

void DAQSweeperImpl::saveToFile() {
    if (settings_.endless || settings_.filename.empty()) {
        return;
    }
    saveOwnResults(history_, settings_.filename);
}

void DAQSweeperImpl::readSpecifics(DAQNodeTree& tree) {
    {
        std::lock_guard lock(settingsMutex);
        if (finished()) {
            // Clearing comes before the hand-over, so this read already returns the paths without
            // entries.
            if (clearHistory_) {
                for (auto& [path, node] : history_) {
                    node->resizeChunks(0);
                }
                clearHistory_ = false;
            }
            tree.clear();
            if (flatRead()) {
                DAQNodeTree handed;
                share_.give(history_, rewrittenSignals(), handed);
                share_.take(handed, tree);
            } else {
                // The caller gets the nodes themselves and history_ keeps the emptied tree, so
                // storePoint builds new nodes afterwards.
                tree.swap(history_);
            }
            return;
        }
    }
    tree.clear();
    // tree is captured by reference and must outlive the callback.
    requestRead("sweeper", [this, &tree] {
        if (flatRead()) {
            share_.take(transfer_, tree);
        } else {
            tree.swap(transfer_);
        }
    });
}

}  // namespace kelvor::impl
