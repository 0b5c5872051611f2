#pragma once

#include "client/QOAPIException.hpp"

#include <boost/throw_exception.hpp>

#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <string>

namespace kelvor {

class AsyncMulticastDiscovery;
class CmdParser;
class DAQConnection;
class DAQNodeTree;
class Device;
class DirMonitor;
class HTMLIdMap;
class HTMLPathSubscription;
class LocalizeMap;
class SignalProps;
class UIConfig;
class WebServerProperties;

// Display preferences of one session, written by its local-parameter callbacks.
struct SessionDisplaySettings {
    bool gridEnabled = true;
    int32_t theme = 0;
    int32_t printTheme = 0;
    bool plotShortcuts = false;
    // True only while a plot renders itself for export.
    bool printing = false;

    // "/local/gridtype": 2 switches the grid off, every other value on.
    void setGridType(int64_t gridType) { gridEnabled = gridType != 2; }
};

// Recording preferences of one session, read by its update thread under the session lock.
struct SessionSaveSettings {
    static constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;

    SessionSaveSettings() = default;
    // The first buffer check is one buffer length after the session's construction time.
    explicit SessionSaveSettings(int64_t constructionTime)
        : nextBufferCheck(constructionTime + bufferSeconds * kNanosecondsPerSecond) {}

    int64_t bufferNanoseconds() const { return bufferSeconds * kNanosecondsPerSecond; }
    // "/local/buffersize": the pending check moves by the change, so a longer buffer is checked later.
    void setBufferSeconds(int64_t seconds) {
        nextBufferCheck += (seconds - bufferSeconds) * kNanosecondsPerSecond;
        bufferSeconds = seconds;
    }

    int64_t bufferSeconds = 10;
    // Steady-clock nanoseconds of the next buffer hand-over or trim.
    int64_t nextBufferCheck = 0;
    int32_t fileFormat = 0;
    std::string csvDelimiter;
    std::string locale;
    std::string streamingDrive;
};

// What the elements of a browser session reach of the session's shared services. The session owns the
// context and everything it points to, and outlives every object that holds it. Pointers of services that
// are not built for a session stay null. The page root's parameter groups, the modules and the recording
// are given their services directly and do not look here.
struct SessionContext {
    DAQConnection* connection = nullptr;
    Device* device = nullptr;
    UIConfig* uiConfig = nullptr;
    SignalProps* signalProps = nullptr;
    HTMLIdMap* idMap = nullptr;
    HTMLPathSubscription* pathSubscription = nullptr;
    uint64_t suidCounter = 0;
    DAQNodeTree* pollTree = nullptr;
    SessionDisplaySettings* displaySettings = nullptr;
    const WebServerProperties* serverSettings = nullptr;
    LocalizeMap* localisation = nullptr;
    std::deque<std::shared_ptr<CmdParser>>* commandQueue = nullptr;
    int32_t deviceCheckCountdown = 10;
    DirMonitor* dirMonitor = nullptr;
    AsyncMulticastDiscovery* discovery = nullptr;

    // Hands out the next session-unique id, starting at 0. The largest value is never handed out.
    uint64_t generateSUID() {
        if (suidCounter == std::numeric_limits<uint64_t>::max()) {
            BOOST_THROW_EXCEPTION(QOAPIException("Running out of session IDs."));
        }
        return suidCounter++;
    }
    HTMLPathSubscription* getPathSubscription() const { return pathSubscription; }
    DirMonitor* getDirMonitor() const { return dirMonitor; }
};

}  // namespace kelvor
