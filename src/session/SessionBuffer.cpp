#include "session/SessionBuffer.hpp"

#include "base/Logging.hpp"
#include "model/SessionContext.hpp"

namespace kelvor {

SessionBuffer::SessionBuffer(SessionSaveSettings& saveSettings) : saveSettings_(saveSettings) {}

bool SessionBuffer::updateStreamingState(bool streaming, uint64_t dataTimeStamp) {
    if (!lastStreaming && streaming) {
        currentTransition = {dataTimeStamp,
                             true,
                             false,
                             saveSettings_.fileFormat,
                             saveSettings_.csvDelimiter,
                             saveSettings_.locale,
                             saveSettings_.streamingDrive};
    } else if (lastStreaming && !streaming) {
        currentTransition.timeStamp = dataTimeStamp;
        currentTransition.start = false;
        currentTransition.continuation = false;
    } else {
        return false;
    }
    transitions.push_back(currentTransition);
    return true;
}

void SessionBuffer::checkBuffer(int64_t t, bool streaming, SaveStep& saveStep, float memoryLoad) {
    const int64_t length = saveSettings_.bufferNanoseconds();
    if (t <= saveSettings_.nextBufferCheck) {
        return;
    }
    if (!polledSinceClientCall) {
        handOver(streaming, saveStep, memoryLoad);
        saveSettings_.nextBufferCheck = t + length;
        clientAbsentWarned = false;
    } else if (streaming || !transitions.empty()) {
        // A recording goes on in a background tab: its data must not wait for the browser.
        handOver(streaming, saveStep, memoryLoad);
        saveSettings_.nextBufferCheck = t + length;
    } else if (t > saveSettings_.nextBufferCheck + length) {
        pollTree.updateLastValues();
        saveSettings_.nextBufferCheck = t + length;
        if (!clientAbsentWarned) {
            QO_LOG(logging::warning)
                << "Client does not call in for updates. Will clear buffers to avoid memory overflow.";
        }
        clientAbsentWarned = true;
    }
}

void SessionBuffer::handOver(bool streaming, SaveStep& saveStep, float memoryLoad) {
    if (!streaming && transitions.empty()) {
        pollTree.updateLastValues();
        recycleTree.clear();
        return;
    }
    QO_LOG(logging::debug) << (streaming ? "Streaming, transition buffer size "
                                         : "Not streaming, transition buffer size ")
                           << transitions.size() << ", recycler " << recycleTree.firstChunkCount();
    if (transitions.empty() && currentTransition.start) {
        transitions.push_back(currentTransition);
        transitions.back().continuation = true;
    }
    const uint64_t queued = saveStep.feedSaveEngine(pollTree, transitions, 1, recycleTree);
    transitions.clear();
    saveStep.stopRecordingOnLowMemory(queued, memoryLoad);
    pollTree.recycleChunks(recycleTree, 1);
}

bool SessionBuffer::finishRecording(uint64_t dataTimeStamp, SaveStep& saveStep) {
    if (lastStreaming) {
        updateStreamingState(false, dataTimeStamp);
        lastStreaming = false;
    }
    if (transitions.empty()) {
        return false;
    }
    handOver(false, saveStep, 0.0F);
    return true;
}

void SessionBuffer::takeOver(DAQNodeTree& intake, bool streaming) {
    lastStreaming = streaming;
    pollTree.appendFrom(intake);
    polledSinceClientCall = true;
}

}  // namespace kelvor
