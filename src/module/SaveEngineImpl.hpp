#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "datafile/CSVInterfaceWrapper.hpp"
#include "datafile/MATInterfaceWrapper.hpp"
#include "datafile/WriteNodeToZView.hpp"
#include "module/DAQBaseImpl.hpp"
#include "module/RecordingGaps.hpp"
#include "node/NodeTree.hpp"
#include "node/StreamingTransition.hpp"

namespace kelvor::impl {

// The save engine's work. The session thread hands data over (`queueData`); the module thread moves them
// through the work tree, cuts them at the streaming transitions and writes each recorded segment.
//
// Locks, never two at once: `pathMutex_` guards `pendingPaths_`; `dataMutex_` guards the incoming tree,
// `batches_`, the work tree, the recycler tree, `wake_` and `writing_`; the base's `settingsMutex` guards the
// parameters. Everything else belongs to the module thread.
class SaveEngineImpl : public DAQBaseImpl {
public:
    SaveEngineImpl(ExceptionSink* sink, const ModuleServer& server, const ModuleFolders& folders);

    void setStreamingNodes(const std::vector<std::string>& paths);
    int64_t queueData(DAQNodeTree& data, const std::vector<StreamingTransition>& transitions, uint64_t count,
                      DAQNodeTree& recycled);
    bool waitUntilWritten(std::chrono::milliseconds limit);

    void execute() override;
    void trigger() override {}
    std::pair<bool, bool> checkNewData(uint64_t& lastTimestamp) override;
    void setWaveProperties(DAQNodeTree&, const std::string&, const std::vector<qoWaveProperty>&) override {}
    void readSpecifics(DAQNodeTree&) override {}
    void runOnce() override;
    void stop() override;

private:
    using Batch = std::vector<StreamingTransition>;

    // Moves the next hand-over into the work tree; false when none waits.
    bool takeNextHandOver(Batch& batch);
    // The batch only ends a recording: it starts or continues none.
    static bool endsRecordingOnly(const Batch& batch);
    // The node list last given becomes the one recorded.
    void takePendingPaths();
    // The hand-over taken last is written (or given up).
    void handOverDone();
    // Writes the work tree's segments, reports an error, and publishes the folder and the byte count.
    void saveBatch(const Batch& batch);
    // Returns the running folder number.
    uint64_t writeSegments(const Batch& batch, std::vector<DAQNodeTree>& segments, int64_t& savedBytes);
    void applySettings(const StreamingTransition& entry, bool listChanged, uint64_t& runningIndex);
    bool updateDirectory(const std::string& directory);
    // Marks the gaps of the recorded streams (`paths`) on the tree's chunks (and publishes them in "gaps"),
    // then saves with the writer of the working format; returns that writer's folder number and puts its
    // byte count into its slot of `bytes` (MAT, CSV, ZView).
    uint64_t write(DAQNodeTree& tree, bool filtered, bool endsRecording, uint64_t runningIndex,
                   int64_t* bytes, const std::vector<std::string>& paths);
    uint64_t largestWriterIndex() const;
    void makeWriters(uint64_t index);
    // Sets "error"; the thread goes on with the next hand-over.
    void reportError(const std::string& text);
    void sleepIdle();

    DAQNodeTree workTree_;
    DAQNodeTree incoming_;
    std::deque<Batch> batches_;
    DAQNodeTree recycler_;
    bool wake_ = false;
    // A hand-over has left `batches_` and is not written yet.
    bool writing_ = false;
    std::condition_variable wakeCondition_;
    std::condition_variable writtenCondition_;
    std::mutex dataMutex_;

    std::string dataDirectory_;
    int64_t savedBytes_ = 0;
    int64_t queuedChunks_ = 0;
    int32_t fileFormat_ = 0;
    std::string csvDelimiter_;
    std::string locale_;
    std::vector<std::string> pendingPaths_;
    std::vector<std::string> currentPaths_;
    // The list before `currentPaths_`: what a recording that ends in the batch now written recorded.
    std::vector<std::string> previousPaths_;
    bool listChanged_ = false;
    std::mutex pathMutex_;

    std::unique_ptr<CSVInterfaceWrapper> csvWriter_;
    std::unique_ptr<MATInterfaceWrapper> matWriter_;
    std::unique_ptr<WriteNodeToZView> zviewWriter_;
    bool writersAdvanced_ = true;
    RecordingGaps gaps_;
    std::string recordingFolder_;
    uint64_t idleTurns_ = 0;
    std::atomic<uint64_t> statusChanges_{0};

    std::shared_ptr<ModuleParamInt> savedBytesParam_;
    std::shared_ptr<ModuleParamInt> queuedChunksParam_;
    std::shared_ptr<ModuleParamInt> fileFormatParam_;
    std::shared_ptr<ModuleParamString> directoryParam_;
    std::shared_ptr<ModuleParamString> errorParam_;
    std::shared_ptr<ModuleParamString> gapsParam_;
};

}  // namespace kelvor::impl
