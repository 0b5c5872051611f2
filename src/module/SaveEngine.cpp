#include "module/SaveEngine.hpp"

#include <mutex>

#include "module/DAQBaseImpl.hpp"
#include "node/NodeTree.hpp"

namespace kelvor {

namespace {

class SaveEngineImpl : public impl::DAQBaseImpl {
public:
    SaveEngineImpl(ExceptionSink* sink, const ModuleServer& server)
        : DAQBaseImpl("saveEngine", sink, server) {
        declare("savedbytes", int64_t{0});
        declare("queuedchunks", int64_t{0});
    }

    void setRecordedNodes(const std::vector<std::string>& paths) {
        std::lock_guard lock(queueMutex_);
        recordedNodes_ = paths;
    }

    uint64_t queueData(DAQNodeTree& pollTree, std::vector<StreamingTransition>& transitions, uint64_t count,
                       DAQNodeTree& recycleTree) {
        uint64_t queued = 0;
        {
            std::lock_guard lock(queueMutex_);
            pollTree.transferTo(queue_, count);
            transitions_.insert(transitions_.end(), transitions.begin(), transitions.end());
            if (const uint64_t handled = handled_.firstChunkCount(); handled > 0) {
                handled_.transferAndClearTo(recycleTree, handled);
            }
            queued = queue_.firstChunkCount();
        }
        publish("queuedchunks", static_cast<int64_t>(queued));
        return queued;
    }

private:
    void runOnce() override {
        DAQBaseImpl::runOnce();
        std::unique_lock lock(queueMutex_);
        if (const uint64_t waiting = queue_.firstChunkCount(); waiting > 0) {
            queue_.transferTo(handled_, waiting);
            transitions_.clear();
        }
    }

    std::mutex queueMutex_;
    std::vector<std::string> recordedNodes_;
    std::vector<StreamingTransition> transitions_;
    DAQNodeTree queue_;
    DAQNodeTree handled_;
};

SaveEngineImpl& engineOf(DAQBase& module) {
    return static_cast<SaveEngineImpl&>(module.implementation());
}

}  // namespace

SaveEngine::SaveEngine(ExceptionSink* sink, const ModuleServer& server)
    : DAQBase(std::make_shared<SaveEngineImpl>(sink, server)) {}

void SaveEngine::setRecordedNodes(const std::vector<std::string>& paths) {
    engineOf(*this).setRecordedNodes(paths);
}

uint64_t SaveEngine::queueData(DAQNodeTree& pollTree, std::vector<StreamingTransition>& transitions,
                               uint64_t count, DAQNodeTree& recycleTree) {
    return engineOf(*this).queueData(pollTree, transitions, count, recycleTree);
}

}  // namespace kelvor
