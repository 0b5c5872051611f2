#pragma once

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "session/SessionBuffer.hpp"

namespace kelvor {

class CmdParser;
class RootLocalParameters;
struct SessionContext;

// The page root of a browser session, so far in its least form: it renders the start page, reads the
// browser's commands, refuses the bad ones, and keeps the texts the user is to see with the next update.
// The element tree, the command dispatch and the session-local parameters come with their own work.
// Every call runs under the session lock.
class HTMLObjectRoot : public SaveStep {
public:
    // The element that shows the session's messages on the start page.
    static constexpr const char* kMessageTarget = "qoStatus";

    HTMLObjectRoot(std::string elementId, std::string elementType, SessionContext& context,
                   std::string sessionId, std::string sessionToken);

    // Writes the start page of the tab.
    void renderIndexHtml(std::ostream& page) const;
    // Runs one command text ("/?action=...&path=..."). A malformed command is refused with a warning and
    // a message to the user.
    void link(const std::string& command);
    // As `link`, but a malformed command raises (std::out_of_range, boost::bad_lexical_cast or
    // BadCommandValue), so that a request carrying one command can answer it as a bad request.
    void dispatch(const std::string& command);
    // Runs the commands of an update poll, separated by ";".
    void processCommandBatch(const std::string& batch);
    // Connects the session's data-server connection to the server the session dialog selected.
    void connectServer();

    // Queues a text for the next update answer; the oldest gives way when too many wait.
    void showMessage(const std::string& text);
    // Writes one update fragment per waiting message; they stay queued until `messagesSent`.
    void renderMessages(std::ostream& answer) const;
    void messagesSent() { messages_.clear(); }
    const std::deque<std::string>& pendingMessages() const { return messages_; }

    // Whether the session records ("/local/streaming").
    bool streaming() const;
    // The session-local parameters under "/local/" and the state their callbacks keep.
    RootLocalParameters& localParameters() const { return *localParameters_; }

    uint64_t feedSaveEngine(DAQNodeTree& pollTree, std::vector<StreamingTransition>& transitions,
                            uint64_t count, DAQNodeTree& recycleTree) override;
    void stopRecordingOnLowMemory(uint64_t queuedChunks, float memoryLoad) override;

    const std::string id;
    const std::string typeName;

private:
    void action(const CmdParser& command, const std::string& text);

    SessionContext& context_;
    const std::string sessionId_;
    const std::string sessionToken_;
    std::deque<std::string> messages_;
    std::shared_ptr<RootLocalParameters> localParameters_;
};

}  // namespace kelvor
