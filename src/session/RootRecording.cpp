// Handing the session's polled data to the saveEngine module, and switching recording off when memory
// runs short on the instruments that record the most.
#include "base/Logging.hpp"
#include "model/Device.hpp"
#include "module/SaveEngine.hpp"
#include "node/NodeTree.hpp"
#include "session/ModuleAccessorBase.hpp"
#include "session/ModuleContainer.hpp"
#include "session/RecordingParameters.hpp"
#include "session/RootModules.hpp"

namespace kelvor {

namespace {

// Above this share of memory in use, a recording that falls behind is stopped.
constexpr float kMemoryLoadLimit = 85.0F;

}  // namespace

uint64_t RecordingParameters::feedSaveEngine(DAQNodeTree& pollTree,
                                             std::vector<StreamingTransition>& transitions, uint64_t count,
                                             DAQNodeTree& recycleTree) {
    if (!saveEngine_ && services_.modules != nullptr) {
        if (const auto accessor = services_.modules->find(services_.rootModules.path("saveEngine"))) {
            saveEngine_ = std::dynamic_pointer_cast<SaveEngine>(accessor->getModule());
        }
    }
    if (!saveEngine_) {
        QO_LOG(logging::error) << "No instance of save engine found";
        // Nobody takes the data: they are dropped rather than held until memory runs out.
        pollTree.transferAndClearTo(recycleTree, count);
        return 0;
    }
    saveEngine_->setRecordedNodes(getPaths());
    return saveEngine_->queueData(pollTree, transitions, count, recycleTree);
}

void RecordingParameters::stopRecordingOnLowMemory(uint64_t queuedChunks, float memoryLoad) {
    const bool rq = services_.device != nullptr && services_.device->isFamily(device_family::rq);
    if (!rq || queuedChunks <= 1 || memoryLoad <= kMemoryLoadLimit || !streaming()) {
        return;
    }
    values.set("/local/streaming", false);
    values.showMessage(
        "Recording Error",
        "Recording stopped due to missing free memory. Too much data had to be cached in memory due to slow "
        "writting to disk. Please reduce data rate or run the web server on a PC.");
    QO_LOG(logging::warning) << "Disabled recording due to lack of free memory.";
}

}  // namespace kelvor
