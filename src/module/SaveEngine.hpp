#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "module/DAQBase.hpp"
#include "node/StreamingTransition.hpp"

namespace kelvor {

class DAQNodeTree;

// The saveEngine module: takes the session's polled chunks of the recorded nodes into its queue and
// gives their storage back once handled. Writing the chunks to files belongs to the recording writer,
// which this least module does not have yet: handled chunks are only counted.
class SaveEngine : public DAQBase {
public:
    SaveEngine(ExceptionSink* sink, const ModuleServer& server);

    void setRecordedNodes(const std::vector<std::string>& paths);
    // Moves count chunks of the poll tree into the queue, keeps the transitions, gives handled chunk
    // storage back into the recycle tree and returns the chunk count waiting in the queue.
    uint64_t queueData(DAQNodeTree& pollTree, std::vector<StreamingTransition>& transitions, uint64_t count,
                       DAQNodeTree& recycleTree);
};

}  // namespace kelvor
