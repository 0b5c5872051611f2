/*
 * Collects polled node data and streaming switches, and when a check is due passes both to the
 * save step or, with nothing recorded, reduces the data to last values. A turn has to call
 * updateStreamingState before takeOver, because a switch is found by comparing with the state
 * takeOver stored last. Used chunks come back through the recycle tree for the next buffer length.
 */
#include "session/SessionBuffer.hpp"

#include "base/Logging.hpp"
#include "model/SessionContext.hpp"

namespace kelvor {

SessionBuffer::SessionBuffer(SessionSaveSettings& saveSettings) : saveSettings_(saveSettings) {}

// Leaves lastStreaming_ unchanged, so a second call before takeOver would record the same switch
// again.
bool SessionBuffer::updateStreamingState(bool streaming, uint64_t dataTimeStamp, int64_t seenAt) {
    if (!lastStreaming_ && streaming) {
        currentTransition_ = {dataTimeStamp,
                              true,
                              false,
                              saveSettings_.fileFormat,
                              saveSettings_.csvDelimiter,
                              saveSettings_.locale,
                              saveSettings_.streamingDrive,
                              seenAt};
    } else if (lastStreaming_ && !streaming) {
        // The end keeps the format, delimiter, locale and drive captured at the start, so settings
        // changed while recording do not alter it.
        currentTransition_.timeStamp = dataTimeStamp;
        currentTransition_.start = false;
        currentTransition_.continuation = false;
        currentTransition_.seenAt = seenAt;
    } else {
        return false;
    }
    transitions_.push_back(currentTransition_);
    return true;
}

void SessionBuffer::checkBuffer(int64_t t, bool streaming, SaveStep& saveStep, float memoryLoad) {
    const int64_t length = saveSettings_.bufferNanoseconds();
    if (t <= saveSettings_.nextBufferCheck) {
        return;
    }
    if (!polledSinceClientCall_) {
        handOver(streaming, saveStep, memoryLoad);
        saveSettings_.nextBufferCheck = t + length;
        clientAbsentWarned_ = false;
    } else if (streaming || !transitions_.empty()) {
        // A recording goes on in a background tab: its data must not wait for the browser.
        handOver(streaming, saveStep, memoryLoad);
        saveSettings_.nextBufferCheck = t + length;
    } else if (t > saveSettings_.nextBufferCheck + length) {
        // Idle data not fetched gets one more buffer length: with length 10 and a check due at
        // 100, it is reduced from 111 on, not 101.
        pollTree_.updateLastValues();
        saveSettings_.nextBufferCheck = t + length;
        if (!clientAbsentWarned_) {
            QO_LOG(logging::warning)
                << "Client does not call in for updates. Will clear buffers to avoid memory overflow.";
        }
        clientAbsentWarned_ = true;
    }
}

void SessionBuffer::handOver(bool streaming, SaveStep& saveStep, float memoryLoad) {
    if (!streaming && transitions_.empty()) {
        pollTree_.updateLastValues();
        recycleTree_.clear();
        return;
    }
    QO_LOG(logging::debug) << (streaming ? "Streaming, transition buffer size "
                                         : "Not streaming, transition buffer size ")
                           << transitions_.size() << ", recycler " << recycleTree_.firstChunkCount();
    // A recording that outlasts a buffer length brings no new switch, so a copy of its start goes
    // along as continuation; after an end, start is false and none is added.
    if (transitions_.empty() && currentTransition_.start) {
        transitions_.push_back(currentTransition_);
        transitions_.back().continuation = true;
    }
    const uint64_t queued = saveStep.feedSaveEngine(pollTree_, transitions_, 1, recycleTree_);
    transitions_.clear();
    saveStep.stopRecordingOnLowMemory(queued, memoryLoad);
    pollTree_.recycleChunks(recycleTree_, 1);
}

bool SessionBuffer::finishRecording(uint64_t dataTimeStamp, int64_t seenAt, SaveStep& saveStep) {
    if (lastStreaming_) {
        // A node whose clock went back holds its newest samples in a window of their own: the windows
        // before the newest go on as the recording's continuation, the newest ends it.
        for (uint64_t windows = pollTree_.deepestChunkCount(); windows > 1; --windows) {
            // With three windows this runs twice, one chunk of every node each time, leaving the
            // third for the end.
            handOver(true, saveStep, 0.0F);
        }
        updateStreamingState(false, dataTimeStamp, seenAt);
        // Without this, a second call would record another end.
        lastStreaming_ = false;
    }
    if (transitions_.empty()) {
        return false;
    }
    handOver(false, saveStep, 0.0F);
    return true;
}

void SessionBuffer::takeOver(DAQNodeTree& intake, bool streaming) {
    lastStreaming_ = streaming;
    pollTree_.appendFrom(intake);
    polledSinceClientCall_ = true;
}

}  // namespace kelvor
