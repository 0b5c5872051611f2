/*
 * Checks the recording choices made on the page and copies the accepted ones into the session's
 * save settings; a refused format or folder is answered with a message and the last accepted value
 * goes back into the table. Switching recording on locks the format and drive choices, clears the
 * counters and runs the saveEngine module. The node list is a comma-separated text that becomes
 * this group's subscription.
 */
#include "session/RecordingParameters.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include <algorithm>

#include "base/Logging.hpp"
#include "base/WebServerProperties.hpp"
#include "model/SessionContext.hpp"
#include "module/FileFormatProperties.hpp"
#include "session/ModuleAccessorBase.hpp"
#include "session/ModuleContainer.hpp"
#include "session/RootModules.hpp"
#include "session/SessionFolders.hpp"
#include "session/SessionLimits.hpp"

namespace kelvor {

RecordingParameters::RecordingParameters(const PageServices& pageServices, RootParameterTable& table,
                                         Services services)
    : RootParameterGroup(pageServices, table), services_(std::move(services)) {}

void RecordingParameters::registerParameters() {
    add<LocalParameterInt>("/local/buffersize", 10, &RecordingParameters::onChangeRequestBufferSize);
    add<LocalParameterInt>("/local/streamingdrivesel", 0);
    add<LocalParameterInt>("/local/fileformat", 0, &RecordingParameters::onChangeFileFormat);
    add<LocalParameterString>("/local/streamingdrive", services_.settings.dataPath,
                              &RecordingParameters::onChangeStreamingDrive);
    streaming_ = add<LocalParameterBool>("/local/streaming", false, &RecordingParameters::onChangeStreaming);
    add<LocalParameterString>("/local/streamingnodes", "", &RecordingParameters::onChangeStreamingNodes);
    add<LocalParameterInt>(kSavedBytes, 0);
    add<LocalParameterInt>(kQueuedChunks, 0);
    add<LocalParameterString>(kRecordingFolder, "");
}

// The pointer is set by registerParameters; before that the switch is looked up by name.
bool RecordingParameters::streaming() const {
    return streaming_ ? streaming_->get() : values.getBool("/local/streaming");
}

void RecordingParameters::onChangeRequestBufferSize(const std::string& path) {
    const int64_t requested = values.getInt(path);
    // The browser chooses it, and the session holds that many seconds of data in memory.
    const int64_t seconds =
        std::clamp(requested, session_limits::kMinBufferSeconds, session_limits::kMaxBufferSeconds);
    QO_LOG(logging::debug) << "onChangeRequestBufferSize set to " << seconds;
    // The corrected length goes back into the table, so the page shows what is in use. It is
    // within the limits, so a further notification for it corrects nothing.
    if (seconds != requested) {
        values.setIfChanged(path, seconds);
    }
    services_.save.setBufferSeconds(seconds);
    // The length is a preference.
    values.set("/local/preferences", true);
}

void RecordingParameters::onChangeFileFormat(const std::string& path) {
    const int64_t requested = values.getInt(path);
    if (!isKnownFileFormat(requested)) {
        // No writer would take the recording: it would write nothing and say nothing.
        QO_LOG(logging::warning) << "Refused recording file format " << requested << ".";
        values.showMessage("Error", "Unknown recording file format " + std::to_string(requested) +
                                        ": choose MAT (0), CSV (1) or ZView (2).");
        // The table goes back to the format in use, so the page does not show one that was
        // refused.
        values.setIfChanged(path, int64_t{services_.save.fileFormat});
        return;
    }
    const auto format = static_cast<int32_t>(requested);
    services_.save.fileFormat = format;
    if (services_.modules) {
        services_.modules->setFileFormat(format);
    }
}

void RecordingParameters::onChangeStreamingDrive(const std::string& path) {
    const std::string& folder = values.getString(path);
    if (!isRecordingFolderAllowed(services_.settings, folder)) {
        QO_LOG(logging::warning) << "Refused recording folder " << folder
                                 << ": it lies outside the data folder and the media root.";
        values.showMessage("Error",
                           "Recordings can only be saved inside the data folder or on a removable drive.");
        // The text behind folder may be the table's own and change with this call, so folder is
        // not to be used after it.
        values.setIfChanged(path, services_.save.streamingDrive);
        return;
    }
    services_.save.streamingDrive = folder;
}

// Compares the switch with lastStreaming_ to find the start of a recording. From off to on it
// warns, clears the counters and executes the module; on again while on, or on to off, it only
// executes.
void RecordingParameters::onChangeStreaming(const std::string& path) {
    const bool on = values.getBool(path);
    values.setReadOnlyUI("/local/fileformat", on);
    values.setReadOnlyUI("/local/streamingdrivesel", on);
    const std::shared_ptr<ModuleAccessorBase>& saveEngine = services_.rootModules.saveEngine();
    if (!lastStreaming_ && on) {
        warnOfNodesZViewLeavesOut();
    }
    if (!lastStreaming_ && on && saveEngine) {
        // The module's counters and the page's copies are cleared before execute, so a new
        // recording does not begin with the figures of the last one.
        saveEngine->set(services_.rootModules.parameter("saveEngine", "savedbytes"), int64_t{0});
        saveEngine->set(services_.rootModules.parameter("saveEngine", "queuedchunks"), int64_t{0});
        values.setIfChanged(kSavedBytes, int64_t{0});
        values.setIfChanged(kQueuedChunks, int64_t{0});
    }
    if (saveEngine) {
        saveEngine->execute();
    }
    lastStreaming_ = on;
}

void RecordingParameters::warnOfNodesZViewLeavesOut() {
    if (services_.save.fileFormat != kZViewFileFormat) {
        return;
    }
    std::string leftOut;
    for (const std::string& node : getPaths()) {
        // A node counts as impedance when its path contains "/imps/": "/dev1/imps/0/sample"
        // passes, while "/dev1/demods/0/sample" is named in the warning. The recording itself goes
        // on.
        if (node.find("/imps/") == std::string::npos) {
            leftOut += (leftOut.empty() ? "" : ", ") + node;
        }
    }
    if (!leftOut.empty()) {
        values.showMessage("Recording Warning", "ZView files hold impedance samples only: " + leftOut +
                                                    " will not be written. Record them as MAT or CSV.");
    }
}

// Turns the text into the subscription: "a,,b," splits into "a", "b" and an empty piece, which is
// dropped. A text without nodes gives an empty list and so ends the subscription. The comparison
// with the current paths heeds order, so "b,a" after "a,b" subscribes anew.
void RecordingParameters::onChangeStreamingNodes(const std::string& path) {
    std::vector<std::string> nodes;
    boost::split(nodes, values.getString(path), boost::is_any_of(","), boost::token_compress_on);
    // A comma at either end names no node: an empty path is not one to record.
    std::erase_if(nodes, [](const std::string& node) { return node.empty(); });
    // Subscribing the same nodes again would lose the samples in flight: a control that binds the path
    // (the Config tab's signal picker, built after a recording started) tells of it without a change.
    if (nodes == getPaths()) {
        return;
    }
    // The old nodes are unsubscribed while paths still lists them; only then is the list replaced
    // and subscribed.
    unsubscribe();
    paths.clear();
    addPaths(nodes);
    subscribe();
}

}  // namespace kelvor
