/*
 * Looks for a demodulator's last sample in two places, the cheaper first: the tree the session has
 * already polled, then a tree filled by one read from the data server. Both go through the same
 * lookup, so an absent node and a node of another type give the same empty result, and a read that
 * throws is logged and ends empty too.
 */
#include "device/NewestDemodSample.hpp"

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "daq/DAQConnection.hpp"
#include "node/Data.hpp"
#include "node/NodeTree.hpp"

namespace kelvor::detail {
namespace {

std::optional<qoDemodSample> lastSampleIn(const DAQNodeTree& tree, const std::string& path) {
    const auto entry = tree.find(path);
    if (entry == tree.end()) {
        return std::nullopt;
    }
    // A node that holds another kind of data gives a null pointer here and counts as having no
    // sample.
    const auto samples = boost::dynamic_pointer_cast<qoData<qoDemodSample>>(entry->second);
    if (!samples) {
        return std::nullopt;
    }
    return samples->lastSample();
}

}  // namespace

std::optional<qoDemodSample> newestDemodSample(const InstrumentServices& instrument, const std::string& path) {
    if (auto polled = lastSampleIn(instrument.pollTree, path)) {
        return polled;
    }
    if (!instrument.connection.isConnected()) {
        return std::nullopt;
    }
    // Local to this call, so the single read leaves the polled tree as it is.
    DAQNodeTree read;
    try {
        instrument.connection.get(path, read, 0);
    } catch (const std::exception& error) {
        QO_LOG(logging::warning) << "Could not read " << path << ": " << error.what();
        return std::nullopt;
    }
    return lastSampleIn(read, path);
}

}  // namespace kelvor::detail
