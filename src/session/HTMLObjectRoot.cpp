/*
 * Ties the page's root object to its parameter groups in both directions. The constructor hands
 * the parameters callbacks that run commands, mark the page changed, rebuild it or save and load
 * its layout; in return the session's calls are forwarded to the connection, recording, settings
 * or log group. User messages are queued here, with a bound on their number.
 */
#include "session/HTMLObjectRoot.hpp"

#include <boost/property_tree/ptree.hpp>

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "model/SessionContext.hpp"
#include "session/DynamicColumnLayout.hpp"
#include "session/LimitedText.hpp"
#include "session/SessionLimits.hpp"
#include "ui/HTMLSideBar.hpp"

namespace kelvor {
namespace {

// The session dialog shows this value in its message.
constexpr const char* previousSessionMessagePath = "/local/seshdialog/previoussessionmessage";

}  // namespace

HTMLObjectRoot::HTMLObjectRoot(SessionContext& context, std::string sessionId, std::string sessionToken,
                               RootParameters::SessionServices services)
    : HTMLObjectBase(kId, kTypeName, "", context.page),
      context_(context),
      sessionId_(std::move(sessionId)),
      sessionToken_(std::move(sessionToken)),
      controls_(context.page) {
    // The callbacks capture this, so the object must stay at its address and outlive every use of
    // them. They are all set before the parameters are made, because the struct is moved into
    // them.
    RootParameters::PageActions page;
    page.runCommand = [this](const std::string& command) { runBatch(command); };
    page.preferences.rerenderPage = [this] { markChanged(); };
    // A plot draws its theme and shortcuts when it renders: the whole page renders every plot again.
    page.preferences.refreshPlots = [this] { markChanged(); };
    page.preferences.relayoutColumns = [this] { relayoutColumns(); };
    page.buildDevicePage = [this] { buildDevicePage(); };
    page.layout.save = [this](boost::property_tree::ptree& layout) { save(layout); };
    page.layout.load = [this](const boost::property_tree::ptree& layout, uint32_t version) {
        // The layout version arrives unsigned, while load is given a signed one.
        load(layout, static_cast<int32_t>(version));
    };
    parameters_ = std::make_unique<RootParameters>(context.page, id, std::move(services), std::move(page));
}

HTMLObjectRoot::~HTMLObjectRoot() = default;

// Registration is a step of its own after construction, when the callbacks are already in place.
void HTMLObjectRoot::init() {
    parameters_->registerAll();
}

void HTMLObjectRoot::connectServer() {
    parameters_->connection().connectServer();
}

void HTMLObjectRoot::serverReached() {
    parameters_->connection().serverReached();
}

// Besides the module check this also has the recording group show its gaps, so both depend on this
// call being made.
void HTMLObjectRoot::checkModulesFinished() {
    parameters_->settingsFiles().checkModulesFinished();
    parameters_->recording().showRecordingGaps();
}

void HTMLObjectRoot::autoSaveSettings() {
    parameters_->settingsFiles().autoSaveSettings();
}

bool HTMLObjectRoot::streaming() const {
    return parameters_->recording().streaming();
}

void HTMLObjectRoot::logUICommand(const std::string& command) {
    parameters_->logs().logUICommand(command);
}

void HTMLObjectRoot::logPerformance(uint32_t kind, uint64_t value, const std::array<float, 4>& perfFigures,
                                    const std::string& text) {
    parameters_->logs().logPerformance(kind, value, perfFigures, text);
}

void HTMLObjectRoot::showMessage(const std::string& text) {
    // The oldest message makes way before the new one is added, so a page that does not collect
    // its messages cannot make the queue grow without end.
    if (messages_.size() >= session_limits::kMaxUserMessages) {
        messages_.pop_front();
    }
    messages_.push_back(limitedText(text, session_limits::kMaxUserMessageLength, "..."));
}

// The message is queued in either case; the dialog value is an addition for a page that has
// registered for it.
void HTMLObjectRoot::showPreviousSessionMessage(const std::string& text) {
    showMessage(text);
    // A page that is not built yet has no dialog.
    if (context_.page.paths.hasCallbacks(previousSessionMessagePath)) {
        // The dialog receives the text as given, while the queued copy has gone through the length
        // limit.
        setLocalValue(previousSessionMessagePath, text);
    }
}

// Both trees and the transitions are passed on by reference, so the recording group works on the
// caller's own objects and its changes are visible there.
uint64_t HTMLObjectRoot::feedSaveEngine(DAQNodeTree& pollTree, std::vector<StreamingTransition>& transitions,
                                        uint64_t count, DAQNodeTree& recycleTree) {
    return parameters_->recording().feedSaveEngine(pollTree, transitions, count, recycleTree);
}

void HTMLObjectRoot::stopRecordingOnLowMemory(uint64_t queuedChunks, float memoryLoad) {
    parameters_->recording().stopRecordingOnLowMemory(queuedChunks, memoryLoad);
}

}  // namespace kelvor
