#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "node/StreamingTransition.hpp"
#include "session/RootParameterGroup.hpp"

namespace kelvor {

class DAQNodeTree;
class ModuleContainer;
class RootModules;
class SaveEngine;
class WebServerProperties;
struct SessionSaveSettings;

// Recording: the buffer length, the file format and folder, the switch and the recorded nodes, which this
// group follows through the path subscription; it hands the polled data to the saveEngine module, stops
// recording when memory runs short, and shows a message when the recorded streams have gaps.
class RecordingParameters : public RootParameterGroup {
public:
    struct Services {
        const WebServerProperties& settings;
        SessionSaveSettings& save;
        OptionalService<ModuleContainer> modules;
        const RootModules& rootModules;
    };

    RecordingParameters(const PageServices& pageServices, RootParameterTable& table, Services services);

    void registerParameters();

    // Recording hand-over and memory guard, on the update thread under the session lock.
    uint64_t feedSaveEngine(DAQNodeTree& pollTree, std::vector<StreamingTransition>& transitions,
                            uint64_t count, DAQNodeTree& recycleTree);
    void stopRecordingOnLowMemory(uint64_t queuedChunks, float memoryLoad);
    // Waits (at most `limit`) until the saveEngine has written what it was handed; false when it has not.
    bool waitUntilWritten(std::chrono::milliseconds limit);
    // Tells the page when the saveEngine found gaps in the recorded streams; looks while a recording is
    // handed over or written.
    void showRecordingGaps();
    bool streaming() const;

    // What the page shows of a recording while it runs and until it is written.
    static constexpr const char* kSavedBytes = "/local/recording/savedbytes";
    static constexpr const char* kQueuedChunks = "/local/recording/queuedchunks";
    static constexpr const char* kRecordingFolder = "/local/recording/folder";

private:
    // A write error of the saveEngine ends the recording with a message.
    void stopRecordingOnError();
    // A text parameter of the saveEngine ("error", "gaps").
    std::string saveEngineText(const std::string& name);
    int64_t saveEngineInt(const std::string& name);
    // Bytes written, chunks waiting and the recording's folder, taken from the saveEngine.
    void showRecordingStatus();
    void onChangeRequestBufferSize(const std::string& path);
    void onChangeFileFormat(const std::string& path);
    void onChangeStreamingDrive(const std::string& path);
    void onChangeStreaming(const std::string& path);
    void onChangeStreamingNodes(const std::string& path);
    // ZView takes impedance samples only: the page is told which chosen nodes a recording leaves out.
    void warnOfNodesZViewLeavesOut();

    const Services services_;
    // The switch as the table holds it, read at every turn of the update thread without a look-up by name.
    std::shared_ptr<LocalParameterBool> streaming_;
    std::shared_ptr<SaveEngine> saveEngine_;
    bool lastStreaming_ = false;
    // Data went to the saveEngine since it was last seen with everything written.
    bool followingGaps_ = false;
    std::string shownGaps_;
};

}  // namespace kelvor
