#pragma once

#include "client/QOAPIException.hpp"
#include "model/OptionalService.hpp"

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
class FolderWatch;
class HTMLIdMap;
class HTMLPathSubscription;
class LocalizeMap;
class SignalProps;
class UIConfig;
class WebServerProperties;

// Display preferences of one session, written by its local-parameter callbacks.
struct SessionDisplaySettings {
    // "/local/theme" before a user chose one: the page follows the system's scheme.
    static constexpr int32_t kSystemTheme = -1;

    bool gridEnabled = true;
    bool gridSolid = false;
    int32_t theme = kSystemTheme;
    // The scheme the page reports of its system (0 light, 1 dark): the plots draw in it while the user chose
    // no theme.
    int32_t systemTheme = 0;
    int32_t printTheme = 0;
    bool plotShortcuts = false;
    // True only while a plot renders itself for export.
    bool printing = false;

    // The theme the screen shows: the chosen one, else the system's.
    int32_t screenTheme() const { return theme == kSystemTheme ? systemTheme : theme; }

    // "/local/gridtype": 0 dashed, 1 solid, 2 no grid; an unknown value keeps a dashed grid.
    void setGridType(int64_t gridType) {
        gridEnabled = gridType != 2;
        gridSolid = gridType == 1;
    }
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

// Hands out the session-unique ids of a page's generated elements, starting at 0. The largest value is never
// handed out.
class SuidSource {
public:
    uint64_t next() {
        if (counter_ == std::numeric_limits<uint64_t>::max()) {
            BOOST_THROW_EXCEPTION(QOAPIException("Running out of session IDs."));
        }
        return counter_++;
    }
    // Tests start near the end.
    void skipTo(uint64_t value) { counter_ = value; }

private:
    uint64_t counter_ = 0;
};

// The configuration and signal rules, read when the session starts: the root and its parameters exist
// before, and fixtures may do without them. The session owns the record and binds it once it has read them.
struct SessionRules {
    OptionalService<UIConfig> uiConfig;
    OptionalService<SignalProps> signalProps;
};

// The server's settings and the session's display preferences.
struct SessionSettings {
    const WebServerProperties& server;
    SessionDisplaySettings& display;
};

// What every element of a page and every session-local parameter reaches, and all that the base of an
// element holds: the elements by id, the table of the paths they follow (a subscribed node path takes its
// handler kind from the signal rules), the ids of generated elements, the page's texts, the page commands
// that wait for a later poll, the rules and the settings the page renders by.
struct PageServices {
    HTMLIdMap& ids;
    HTMLPathSubscription& paths;
    SuidSource& suids;
    // Filled when the session reads its configuration; empty before.
    const LocalizeMap& texts;
    std::deque<std::shared_ptr<CmdParser>>& delayedCommands;
    const SessionRules& rules;
    SessionSettings settings;
};

// What elements that show or drive the instrument reach: the data-server connection (it serialises
// itself), the connected device (one object for the session's life, detected anew in place) and the tree
// the update thread hands its polls over into.
struct InstrumentServices {
    DAQConnection& connection;
    Device& device;
    DAQNodeTree& pollTree;
};

// What the session dialog and the file manager watch, where the server has it: the directory monitor all
// sessions share (absent when inotify refused) and the device discovery (absent without discovery). The
// same monitor as a `FolderWatch` serves the elements of the layers below it.
struct SessionWatchers {
    OptionalService<DirMonitor> dirMonitor;
    OptionalService<AsyncMulticastDiscovery> discovery;
    OptionalService<FolderWatch> folderWatch;
};

// Every record of a browser session's services, for the parts that make elements of any class: the
// element factory hands each class the records its constructor names, and the page root and the layout
// elements that build pages from templates hold the whole set for it. Every other element holds its
// `PageServices` (in its base) and the further records its constructor takes (the instrument, the
// watchers), by value. The session (`impl::HTTPSessionImpl`) owns every service named here and outlives
// every object that holds a record; the records are bound when it is built. Everything here is used under
// the session lock, except the connection, which serialises itself. The page root's parameter groups, the
// modules and the recording are given their services directly and do not look here.
struct SessionContext {
    PageServices page;
    InstrumentServices instrument;
    SessionWatchers watchers;
};

}  // namespace kelvor
