// Handing the session's polled data to the saveEngine module, switching recording off when it cannot
// write or memory runs short, and telling the page where the recorded streams have gaps.
#include <algorithm>

#include "base/Logging.hpp"
#include "module/SaveEngine.hpp"
#include "node/Data.hpp"
#include "node/Samples.hpp"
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

// Passes one poll's data to the save engine and returns the queue length it reports, which
// stopRecordingOnLowMemory can judge.
uint64_t RecordingParameters::feedSaveEngine(DAQNodeTree& pollTree,
                                             std::vector<StreamingTransition>& transitions, uint64_t count,
                                             DAQNodeTree& recycleTree) {
    // The engine is looked up with the first data and then kept. While the lookup fails, it is
    // tried again with each hand-over.
    if (!saveEngine_ && services_.modules) {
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
    // The node list goes first, so that the engine has the current selection when it receives the
    // data.
    saveEngine_->setStreamingNodes(getPaths());
    const int64_t queued = saveEngine_->queueData(pollTree, transitions, count, recycleTree);
    followingGaps_ = true;
    stopRecordingOnError();
    // The clamp comes before the cast: a result of -1 would otherwise turn into
    // 18446744073709551615 queued chunks.
    return static_cast<uint64_t>(std::max<int64_t>(queued, 0));
}

// Without an engine nothing has been handed over, so there is nothing to wait for.
bool RecordingParameters::waitUntilWritten(std::chrono::milliseconds limit) {
    return !saveEngine_ || saveEngine_->waitUntilWritten(limit);
}

// Asks for "saveEngine/error" but finds the answer under "/error". The caller must have checked
// saveEngine_, and the name must be that of a text value, since the cast does not check the type.
// A missing value reads as an empty text.
std::string RecordingParameters::saveEngineText(const std::string& name) {
    DAQNodeTree status;
    saveEngine_->get("saveEngine/" + name, status);
    const auto found = status.find("/" + name);
    return found == status.end() ? std::string()
                                 : static_cast<const qoData<std::string>&>(*found->second).getLastValue();
}

// Works like saveEngineText for integer values; a missing one reads as 0.
int64_t RecordingParameters::saveEngineInt(const std::string& name) {
    DAQNodeTree status;
    saveEngine_->get("saveEngine/" + name, status);
    const auto found = status.find("/" + name);
    return found == status.end() ? 0
                                 : static_cast<const qoData<CoreInteger>&>(*found->second).getLastValue().value;
}

void RecordingParameters::showRecordingStatus() {
    // The figures are followed beyond the end of the recording, until showRecordingGaps clears
    // followingGaps_, so that they reach their final state.
    if (!saveEngine_ || (!streaming() && !followingGaps_)) {
        return;
    }
    values.setIfChanged(kSavedBytes, saveEngineInt("savedbytes"));
    values.setIfChanged(kQueuedChunks, saveEngineInt("queuedchunks"));
    values.setIfChanged(kRecordingFolder, saveEngineText("directory"));
}

void RecordingParameters::showRecordingGaps() {
    showRecordingStatus();
    if (!saveEngine_ || !followingGaps_) {
        return;
    }
    // Asked before the text is read: once everything is written, the text holds the last hand-over's gaps.
    const bool written = !streaming() && saveEngine_->waitUntilWritten(std::chrono::milliseconds(0));
    const std::string gaps = saveEngineText("gaps");
    // Comparing with the last text keeps a message the user has closed from coming back with each
    // call. An empty text is remembered too, so the same gaps are reported again after a clean
    // stretch.
    if (gaps != shownGaps_) {
        shownGaps_ = gaps;
        if (!gaps.empty()) {
            values.showMessage("Recording Warning", gaps);
        }
    }
    // Following ends only when recording is off and the engine has written its queue; the next
    // hand-over starts it again.
    followingGaps_ = !written;
}

void RecordingParameters::stopRecordingOnError() {
    // With recording off there is nothing to stop, so one failure is not reported again at each
    // later hand-over.
    if (!streaming()) {
        return;
    }
    const std::string failure = saveEngineText("error");
    if (failure.empty()) {
        return;
    }
    values.set("/local/streaming", false);
    values.showMessage("Recording Error", "Recording stopped: " + failure);
    QO_LOG(logging::warning) << "Disabled recording: " << failure;
}

void RecordingParameters::stopRecordingOnLowMemory(uint64_t queuedChunks, float memoryLoad) {
    // Both signs are needed: 2 chunks at 90 percent stop the recording, while 1 chunk at 90
    // percent or 2 chunks at exactly 85 percent let it go on.
    if (queuedChunks <= 1 || memoryLoad <= kMemoryLoadLimit || !streaming()) {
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
