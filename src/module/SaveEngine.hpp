#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "module/DAQBase.hpp"
#include "module/DAQBaseImpl.hpp"
#include "node/StreamingTransition.hpp"

namespace kelvor {

class DAQNodeTree;

// The saveEngine module: records what a session streams into numbered folders stream_000, stream_001,
// ... below directory/sessionFolder, as MAT, CSV or ZView files. Its status parameters: "savedbytes",
// "queuedchunks", "directory" (the current recording folder), "error" (why the last write failed,
// empty while writing works) and "gaps" (where samples were missing in the streams of the latest recording
// that had such gaps, for the page; the files mark each gap).
class SaveEngine : public DAQBase {
public:
    SaveEngine(ExceptionSink* sink, const ModuleServer& server, const ModuleFolders& folders);

    // The node paths to record from the next hand-over on; an empty list keeps the current one.
    void setStreamingNodes(const std::vector<std::string>& paths);
    // Takes `count` chunks of every node of the data tree and the transitions since the last hand-over,
    // gives written chunks back, emptied, into `recycled`, and returns the chunks waiting. With a full
    // queue the samples are given back unwritten; their transitions still count.
    int64_t queueData(DAQNodeTree& data, const std::vector<StreamingTransition>& transitions, uint64_t count,
                      DAQNodeTree& recycled);
    // Waits (at most `limit`) until everything handed over is written; false when the time ran out or the
    // module's thread has ended with data still waiting.
    bool waitUntilWritten(std::chrono::milliseconds limit);
};

}  // namespace kelvor
