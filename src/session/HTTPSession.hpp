#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "base/QOBase.hpp"

namespace kelvor {

class AsyncMulticastDiscovery;
class DirMonitor;
class DownloadBody;
class ExceptionSink;
enum class UploadOutcome;
class WebServerProperties;

namespace impl {
class HTTPSessionImpl;
}

// The server side of one browser tab: a threaded component that runs the tab's commands and renders the
// updates of its page. Every session has a secret token that the browser must send with its id.
class HTTPSession : public QOBase {
public:
    // Binary answers of a WebSocket poll: each vector goes to the browser as one binary frame.
    using BinaryOutput = std::unique_ptr<std::vector<std::vector<unsigned char>>>;

    // The session keeps a copy of the settings; the discovery component is the request handler's, the
    // directory monitor (which may be null) is shared by all sessions and kept alive by each.
    // Its update thread connects to the data server of the settings unless discovery is on; a failed
    // connection is told to the user and tried again.
    HTTPSession(const WebServerProperties* properties, const std::string& sessionId,
                AsyncMulticastDiscovery* discovery, std::shared_ptr<DirMonitor> dirMonitor);
    // Stops the update thread, which then ends without waiting for its next turn.
    ~HTTPSession() override;

    // Reads the configuration ("doRuzoConfig.xml", "localization.xml"; a missing or malformed one raises)
    // and starts the update thread, whose first turn connects the data server (unless discovery is on):
    // the first page never waits on the data server. The request handler calls it off its I/O thread.
    void start() override;
    void onThreadStart() override;
    void runOnce() override;

    // Renders the start page of the tab (the UI name is not used).
    void init(std::stringstream& page, const std::string& uiName);
    // Runs one browser command of the form /?action=...&path=...&format=...&data=...; a malformed one
    // raises as `HTMLObjectRoot::link` says, and one that cannot be applied raises a QOAPIException, so
    // that the request is answered as a bad one while the session goes on.
    void runCommand(const std::string& command);
    // Runs a batch of browser commands and returns the update fragments of what changed: the answer of an
    // AJAX poll and of a WebSocket message alike.
    std::string pollUpdates(BinaryOutput& binary, const std::string& commandBatch);
    // Calls `notify` once, from the update thread, when the next data reaches the page's buffer or the
    // thread tells the page of the data server; at once when such news came after the last poll. A later listener replaces an earlier one. `notify` must not
    // call into the session.
    void whenNewData(std::function<void()> notify);
    // Hands one uploaded file to the page; texts for the user go to `status`.
    UploadOutcome upload(const std::string& fieldName, const std::string& fileName, const std::string& contentType,
                const std::vector<unsigned char>& content, const std::string& requestUri,
                std::ostream& status);
    // Lets the page element the request names write its data; it may change extension and file name.
    void download(DownloadBody& data, std::string& extension, std::string& fileName,
                  const std::string& requestPath);
    // Writes the loaded settings as "last_session_" + name; the session manager calls it when the
    // session ends. Nothing without loaded settings.
    void autoSaveSettings();
    // Publishes the session's time for a monotonic time point in nanoseconds.
    void updateTimers(int64_t now);

    int64_t getLastAccess() const;
    void setLastAccess(int64_t time);

    const std::string& getToken() const;
    // The session ended because its page unloaded: a normal end, whose late requests are no error.
    bool closedByPage() const;
    // Where this session's threads leave their exceptions: a failure is charged to this session only.
    ExceptionSink& exceptionSink();

    // Shows the errors of the tab's previous session. The text goes to the page as it is: it is never
    // read as a command.
    void setPreviousSessionMessage(const std::string& text);

    // The implementation, for tests and benchmarks that reach into the session.
    impl::HTTPSessionImpl& implementation() const;

private:
    impl::HTTPSessionImpl& session() const { return implementation(); }
};

}  // namespace kelvor
