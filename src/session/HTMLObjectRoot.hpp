#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/DeviceCheckCountdown.hpp"
#include "session/PageControlFollowers.hpp"
#include "session/RootParameters.hpp"
#include "session/SessionBuffer.hpp"
#include "session/SessionTimers.hpp"
#include "ui/HTMLObjectBase.hpp"
#include "ui/ResponseChunk.hpp"

namespace kelvor {

class CmdParser;
class DAQConnection;
class DeviceHandler;
class HTMLSessionDialog;
struct SessionContext;
class HTTPUpload;
enum class UploadOutcome;

namespace detail {
class HTMLFooter;
class HTMLSideBar;
}  // namespace detail

// The element "mainframe" that stands for the whole page of a browser session: it runs the browser's
// commands through its table of page commands, renders the whole page and the index page, serves downloads
// and uploads, and keeps the texts the user is to see with the next update. Its "/local/" parameters are
// groups of their own (`RootParameters`), registered by `init`. Every call runs under the session lock.
class HTMLObjectRoot : public HTMLObjectBase, public SaveStep {
public:
    static constexpr const char* kId = "mainframe";
    static constexpr const char* kTypeName = "root";
    // The elements of the index page that show the session's messages and whether its data server is
    // reached.
    static constexpr const char* kMessageTarget = "qoStatus";
    static constexpr const char* kDataServerTarget = "qoDataServer";
    // The session dialog's element id.
    static constexpr const char* kSessionDialogId = "seshDialog";

    // Made by the session with make_shared; the session id and token go into the index page.
    HTMLObjectRoot(SessionContext& context, std::string sessionId, std::string sessionToken,
                   RootParameters::SessionServices services);
    ~HTMLObjectRoot() override;

    // Registers the "/local/" parameters in their order and applies the preferences file.
    void init() override;

    // Element operations.
    void handleChange(const std::string& /*path*/) override {}
    int32_t getMinWidth() const override { return 0; }
    int32_t getMinHeight() const override { return 0; }
    // The whole-page fragment.
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;
    // "rerender" sends the whole page with the next answer.
    void action(CmdParser& command) override;

    // The device page (HTMLObjectRootDevicePage.cpp). Columns take the root's width less the page frame.
    void onResize(int32_t oldWidth, int32_t oldHeight) override;
    // The page layout of the UI settings: the "/local/" part and the columns with their rows and tabs.
    void save(boost::property_tree::ptree& branch) override;
    void load(const boost::property_tree::ptree& branch, int32_t version) override;
    // Builds the page of the device just connected: a new device handler, footer and side bar. The columns come with the
    // layout of the settings file that the start request loads.
    void buildDevicePage();

    // Command dispatch (HTMLObjectRootDispatch.cpp). A malformed command raises std::out_of_range,
    // boost::bad_lexical_cast, BadCommandValue or QOAPIException, and is then not logged.
    void link(const std::string& command);
    // Runs the commands of an update poll, separated by ";"; of several "set"s with the same id and paths
    // only the last runs. An empty batch serves one queued delayed command.
    void processCommandBatch(const std::string& batch);
    // As `processCommandBatch`, but a command that is malformed or cannot be applied (an unknown path, a
    // value its element refuses) is refused with a warning and a message to the user, and the rest of the
    // batch runs. Only a session error (`DORUZOSessionException`) or a failed allocation leaves it.
    void runBatch(const std::string& batch);
    // Called inside a catch block: logs and tells the user why the command was refused.
    void refuseCommand(const std::string& command);
    void logUICommand(const std::string& command);

    // The session dialog below the root, and its frame for the whole page (HTMLObjectRootDialog.cpp). Once;
    // a missing or malformed dialog template raises the template reader's error.
    void createSessionDialog();
    // The dialog's own action words (row selection, sorting, connection switches, ...) addressed to the
    // dialog go to its `action`; other words do nothing.
    void runSessionDialogAction(CmdParser& command);
    // The dialog's fragments name elements of the page, so they go into chunks of their own after the
    // whole page rather than inside it.
    void renderSessionDialogApart(ResponseChunkList& chunks);
    // What one browser request made due of the session's clock, written to the paths that elements listen
    // to: the session time (the boxcar's overflow lamp), the one-second tick (the file manager; it also
    // flushes the logs), the two-second tick (the dialog) and the frame rates of the last window.
    void showSessionTimers(const SessionTimers::Due& due);

    // Page rendering (HTMLObjectRootRender.cpp). Builds the index page text from "index.html".
    void renderIndexHtml();
    const std::string& indexHtml() const { return indexHtml_; }
    // One answer of an update poll: every changed element's fragment, the waiting messages and values.
    void renderUpdate(std::ostream& answer, BinaryFrames* frames, const std::array<float, 4>& perfFigures);
    // One line of the performance log, while "/local/logperformance" asks for it.
    void logPerformance(uint32_t kind, uint64_t value, const std::array<float, 4>& perfFigures,
                        const std::string& text);

    // Files (HTMLObjectRootFiles.cpp). The element named by the query of the request target writes the
    // download or takes the upload; an unknown id raises the id map's QOAPIException.
    void serveDownload(DownloadBody& out, std::string& fileExtension, std::string& fileBaseName,
                       const std::string& requestTarget);
    UploadOutcome serveUpload(const HTTPUpload& file, const std::string& requestTarget, std::ostream& response);

    // Queues a text for the next update answer; the oldest gives way when too many wait.
    void showMessage(const std::string& text);
    const std::deque<std::string>& pendingMessages() const { return messages_; }
    // The errors of the session this one replaces: on the status line, and kept in the session dialog's
    // message, which the status line's next news cannot displace.
    void showPreviousSessionMessage(const std::string& text);
    // Shown with the next answer when it changed, and again with every whole page.
    void setDataServerReached(bool reached);
    // The session is trying its data server for the first time.
    void setDataServerConnecting();
    // The data server is connected but its answers are late (it may be frozen).
    void setDataServerNotAnswering();
    // The session has no data server: none chosen yet in the session dialog, or disconnected there.
    void setDataServerNotConnected();

    // Connects the session's data-server connection to the server the session dialog selected.
    void connectServer();
    // The session reached its data server again: what a failed first connect left undone follows.
    void serverReached();
    // Called once per update pass: the settings load or save that a module ran may have ended, and the
    // recording may have found gaps in its streams.
    void checkModulesFinished();
    // Saves the loaded settings as "last_session_" + name when the session ends.
    void autoSaveSettings();

    // The page said it unloads: the session ends after the command, as a normal end.
    bool pageClosed() const { return pageClosed_; }
    // Whether the session records ("/local/streaming").
    bool streaming() const;
    // The "/local/" parameter groups.
    RootParameters& parameters() { return *parameters_; }
    uint64_t feedSaveEngine(DAQNodeTree& pollTree, std::vector<StreamingTransition>& transitions,
                            uint64_t count, DAQNodeTree& recycleTree) override;
    void stopRecordingOnLowMemory(uint64_t queuedChunks, float memoryLoad) override;

private:
    using PageCommand = void (HTMLObjectRoot::*)(CmdParser&);
    // The page command of each action word; other words go to the session dialog.
    static const std::map<std::string, PageCommand, std::less<>>& pageCommands();
    void selectCommand(CmdParser& command);
    void reloadCommand(CmdParser& command);
    void setCommand(CmdParser& command);
    void mouseWheelHCommand(CmdParser& command);
    void mouseWheelVCommand(CmdParser& command);
    void mouseWheelCommand(CmdParser& command, bool horizontal);
    void resizeCommand(CmdParser& command);
    // The page tells the system's colour scheme ("light" or "dark"), which the plots follow while the user
    // chose no theme.
    void colorSchemeCommand(CmdParser& command);
    void panCommand(CmdParser& command);
    void hideCommand(CmdParser& command);
    void clickedCommand(CmdParser& command);
    void gestureCommand(CmdParser& command);
    void elementCommand(CmdParser& command);
    void unloadCommand(CmdParser& command);

    struct TransferTarget {
        std::string action;
        std::shared_ptr<HTMLObjectBase> element;
    };
    // Logs the request target like a command; nothing for a target without "?", the id map's error for
    // an unknown id.
    std::optional<TransferTarget> transferTarget(const std::string& requestTarget, const char* kind);
    // Runs one command of a batch, or the queued command of an empty batch, given its text for the log.
    using CommandGuard = std::function<void(const std::string&, const std::function<void()>&)>;
    // The batch run of `processCommandBatch`, each command through the guard.
    void runCommands(const std::string& batch, const CommandGuard& guard);
    // `link` with the command already parsed; no record for a text without "?".
    void linkParsed(const std::string& command, std::optional<CmdParser>& record);
    void runCommand(CmdParser& command);
    void setInstrumentValue(const std::string& path, const std::string& value, const std::string& format,
                            const std::string& controlId);
    void setLocalValue(const std::string& path, const std::string& value);
    // Every number the page types is read here, whatever path it goes to: the text to pass on ("100k"
    // becomes "100000"), or nothing when it cannot be used, whose reason then waits for its field.
    std::optional<std::string> readEntry(const CmdParser& command, const std::string& path,
                                         const std::string& text);
    // Told beside the field with the next answer; a command of no field is told as a message.
    void refuseEntry(const std::string& controlId, const std::string& reason);
    // False when no command was queued.
    bool serveQueuedCommand();
    void showLastScriptLine();
    // Without the session's "/local/" tree nothing listens, and the value is dropped.
    void setLocalIfChanged(const std::string& path, const std::string& value);
    std::shared_ptr<HTMLObjectBase> findElement(const std::string& id) const;
    void renderNotes(ResponseChunk& chunk);
    // The width-dependent column toggles of the device page; nothing before it is built.
    void relayoutColumns();
    // Takes one of the texts of the data-server state, which live as long as the program.
    void showDataServerState(std::string_view state);

    // Every record of the session: the root reads templates (columns, side bar, footer), whose elements are of
    // any class, and makes the session dialog and the device page, each with the records it names.
    SessionContext& context_;
    // The session dialog checks the device when the device page's status stays away.
    const std::shared_ptr<DeviceCheckCountdown> deviceCheck_ = std::make_shared<DeviceCheckCountdown>();
    std::shared_ptr<HTMLSessionDialog> sessionDialog_;
    std::string sessionDialogXhtml_;
    const std::string sessionId_;
    const std::string sessionToken_;
    std::deque<std::string> messages_;
    // (control id, reason) of the entries refused since the last answer.
    std::deque<std::pair<std::string, std::string>> refusedEntries_;
    PageControlFollowers controls_;
    // "connecting", "reached", "not reached", "not answering" or "not connected"; empty until the session
    // first tries its data server or opens its dialog.
    std::string_view dataServerState_;
    bool dataServerStateDue_ = false;
    bool pageClosed_ = false;
    std::string indexHtml_;
    std::unique_ptr<RootParameters> parameters_;
    // The side bar's XHTML, written into the whole page after the children.
    std::string sideBarXhtml_;
    std::shared_ptr<detail::HTMLFooter> footer_;
    std::shared_ptr<detail::HTMLSideBar> sideBar_;
    std::shared_ptr<DeviceHandler> deviceHandler_;
};

}  // namespace kelvor
