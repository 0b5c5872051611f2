#pragma once

#include <cstdint>
#include <vector>

#include "node/NodeTree.hpp"
#include "node/StreamingTransition.hpp"

namespace kelvor {

struct SessionSaveSettings;

// Where the buffered data of a session go: the page root's save step (the save engine while recording)
// and its low-memory check.
class SaveStep {
public:
    // Takes `count` chunks of every node and the transitions; returns the save engine's queued chunks.
    virtual uint64_t feedSaveEngine(DAQNodeTree& pollTree, std::vector<StreamingTransition>& transitions,
                                    uint64_t count, DAQNodeTree& recycleTree) = 0;
    virtual void stopRecordingOnLowMemory(uint64_t queuedChunks, float memoryLoad) = 0;

protected:
    ~SaveStep() = default;
};

// The data a session's update thread has polled, buffered for one buffer length and then handed to the
// save step (while recording) or reduced to last values, with the streaming switches seen in between.
// Not locked itself: the session calls it under its session lock. Times are steady-clock nanoseconds.
class SessionBuffer {
public:
    explicit SessionBuffer(SessionSaveSettings& saveSettings);

    // Records a switch of streaming seen since the previous turn, at steady time `seenAt`; true when one was
    // recorded.
    bool updateStreamingState(bool streaming, uint64_t dataTimeStamp, int64_t seenAt);
    // The buffer check of one turn at time t (the connection's latest poll step).
    void checkBuffer(int64_t t, bool streaming, SaveStep& saveStep, float memoryLoad);
    // Appends what the turn polled and marks the buffer as polled since the browser's last fetch.
    void takeOver(DAQNodeTree& intake, bool streaming);
    // The browser fetched its updates.
    void clientFetched() { polledSinceClientCall_ = false; }
    // The session ends at steady time `seenAt`: a recording under way ends at the data time stamp, and what
    // the buffer holds goes to the save step with that end at once. False when there was nothing to hand over.
    bool finishRecording(uint64_t dataTimeStamp, int64_t seenAt, SaveStep& saveStep);
    // A recording is under way, or its end still waits for the next hand-over.
    bool recording() const { return lastStreaming_ || !transitions_.empty(); }

    // What the page shows and the figures read: the data polled within the current buffer length.
    DAQNodeTree& polled() { return pollTree_; }
    // The streaming switches not yet handed to the save step.
    const std::vector<StreamingTransition>& pendingTransitions() const { return transitions_; }

private:
    void handOver(bool streaming, SaveStep& saveStep, float memoryLoad);

    SessionSaveSettings& saveSettings_;
    DAQNodeTree pollTree_;
    // The chunks the save step gave back, reused by the next buffer length.
    DAQNodeTree recycleTree_;
    StreamingTransition currentTransition_;
    std::vector<StreamingTransition> transitions_;
    bool lastStreaming_ = false;
    bool polledSinceClientCall_ = false;
    bool clientAbsentWarned_ = false;
};

}  // namespace kelvor
