#include "ui/SubscriptionHandlerPolled.hpp"

#include "node/Node.hpp"
#include "node/NodeTree.hpp"

namespace kelvor {

void SubscriptionHandlerPolledBase::updateFrom(DAQNodeTree& tree, const std::string& key,
                                               const std::string& notifyPath) {
    const bool marked = seenCounter >= updateCounter;
    ++updateCounter;
    const auto entry = tree.find(key);
    // A node without chunks has no time stamp to compare: it counts as absent.
    if (entry != tree.end() && entry->second && !entry->second->empty()) {
        const uint64_t timestamp = entry->second->getLastChunkTimestamp();
        // A time that went back is new data too: the device clock started again.
        if (timestamp != lastTimestamp || marked) {
            lastTimestamp = timestamp;
            refresh(entry->second);
            notifySubscribers(notifyPath);
        }
    } else if (marked) {
        notifySubscribers(notifyPath);
    }
}

}  // namespace kelvor
