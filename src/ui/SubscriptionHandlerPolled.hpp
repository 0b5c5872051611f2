#pragma once

#include "ui/SubscriptionHandlerBase.hpp"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace kelvor {

class qoNode;

// Handlers whose value is copied out of polled data: instrument nodes from the session's tree, module
// parameters from the module's tree. The value is copied when the node's time stamp advanced or the
// handler was marked (its seen counter reached its update counter).
class SubscriptionHandlerPolledBase : public SubscriptionHandlerBase {
public:
    void markSeen() override { seenCounter = updateCounter; }
    bool isReported() const override { return lastTimestamp != 0; }

protected:
    // A first update counter of 0 starts the handler marked, 1 unmarked.
    SubscriptionHandlerPolledBase(std::string handlerPath, uint64_t firstUpdateCounter)
        : SubscriptionHandlerBase(std::move(handlerPath)), updateCounter(firstUpdateCounter) {}

    // Copies the value out of a node of the handler's kind; other nodes leave it unchanged.
    virtual void refresh(const boost::shared_ptr<qoNode>& node) = 0;
    // One step of the update pass against the node filed under key.
    void updateFrom(DAQNodeTree& tree, const std::string& key, const std::string& notifyPath);

    uint64_t seenCounter = 0;
    uint64_t updateCounter;
    uint64_t lastTimestamp = 0;
};

}  // namespace kelvor
