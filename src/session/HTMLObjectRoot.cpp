#include "session/HTMLObjectRoot.hpp"

#include <boost/algorithm/string.hpp>

#include <algorithm>
#include <ostream>

#include "base/Exception.hpp"
#include "base/FileContents.hpp"
#include "base/Logging.hpp"
#include "base/ProductInfo.hpp"
#include "base/QuotedPath.hpp"
#include "base/WebServerProperties.hpp"
#include "base/XmlEscape.hpp"
#include "daq/DAQConnection.hpp"
#include "model/CmdParser.hpp"
#include "model/SessionContext.hpp"
#include "session/LimitedText.hpp"
#include "session/RootLocalParameters.hpp"
#include "session/SessionLimits.hpp"

namespace kelvor {
namespace {

constexpr const char* startPageTemplate = "templates/startpage.xhtml";
// Set by the server only: the logs and the session's name are built from it.
constexpr const char* sessionIdPath = "/local/sessionid";

}  // namespace

HTMLObjectRoot::HTMLObjectRoot(std::string elementId, std::string elementType, SessionContext& context,
                               std::string sessionId, std::string sessionToken)
    : id(std::move(elementId)),
      typeName(std::move(elementType)),
      context_(context),
      sessionId_(std::move(sessionId)),
      sessionToken_(std::move(sessionToken)) {
    RootLocalParameters::PageHooks hooks;
    hooks.runCommand = [this](const std::string& command) { link(command); };
    localParameters_ = std::make_shared<RootLocalParameters>(context, id, std::move(hooks));
}

void HTMLObjectRoot::renderIndexHtml(std::ostream& page) const {
    const WebServerProperties& settings = *context_.serverSettings;
    const std::string file = settings.getResourceFilePath(startPageTemplate);
    std::string text;
    if (!readWholeFile(file, text)) {
        BOOST_THROW_EXCEPTION(QOException("Start page " + quotedPath(file) + " not found."));
    }
    boost::replace_all(text, "$sessionid$", escapeXmlAttribute(sessionId_));
    boost::replace_all(text, "$sessiontoken$", escapeXmlAttribute(sessionToken_));
    boost::replace_all(text, "$websocket$", settings.webSocket ? "1" : "0");
    boost::replace_all(text, "$websrvrev$", std::to_string(PRODUCT_REVISION));
    page << text;
}

void HTMLObjectRoot::dispatch(const std::string& command) {
    std::string query;
    if (commandQuery(command, query)) {
        action(CmdParser(query), command);
    }
}

void HTMLObjectRoot::link(const std::string& command) {
    try {
        dispatch(command);
    } catch (const std::out_of_range&) {
        QO_LOG(logging::warning) << "Refused malformed command " << command << ": a key has no value.";
        showMessage("A command of the page was malformed and is ignored.");
    } catch (const std::bad_cast&) {
        QO_LOG(logging::warning) << "Refused command " << command << ": a number or flag does not read.";
        showMessage("A command of the page carried an unreadable number and is ignored.");
    } catch (const BadCommandValue& error) {
        QO_LOG(logging::warning) << "Refused command " << command << ": " << error.what();
        showMessage("A command of the page carried a number out of range and is ignored.");
    }
}

void HTMLObjectRoot::processCommandBatch(const std::string& batch) {
    if (batch.empty()) {
        return;
    }
    std::vector<std::string> pieces;
    boost::split(pieces, batch, boost::is_any_of(";"));
    for (std::string& piece : pieces) {
        boost::trim(piece);
        if (!piece.empty()) {
            link(piece);
        }
    }
}

void HTMLObjectRoot::action(const CmdParser& command, const std::string& text) {
    const bool setsSessionId = command.action == "set" && std::find(command.path.begin(), command.path.end(),
                                                                    sessionIdPath) != command.path.end();
    if (setsSessionId && (command.data.empty() || command.data.front() != sessionId_)) {
        QO_LOG(logging::warning) << "Refused command " << text << ": " << sessionIdPath
                                 << " is set by the server only.";
        showMessage("The session id cannot be changed by the page.");
        return;
    }
    QO_LOG(logging::debug) << "Session " << sessionId_ << ": command " << command.action << " on "
                           << (command.path.empty() ? command.id : command.path.front());
}

void HTMLObjectRoot::connectServer() {
    localParameters_->connectServer();
}

bool HTMLObjectRoot::streaming() const {
    return localParameters_->streaming();
}

void HTMLObjectRoot::showMessage(const std::string& text) {
    if (messages_.size() >= session_limits::kMaxUserMessages) {
        messages_.pop_front();
    }
    messages_.push_back(limitedText(text, session_limits::kMaxUserMessageLength, "..."));
}

void HTMLObjectRoot::renderMessages(std::ostream& answer) const {
    for (const std::string& text : messages_) {
        std::string escaped = text;
        escapeXml(escaped);
        answer << "<data childid=\"" << kMessageTarget << "\" type=\"replace\">" << escaped << "</data>\n";
    }
}

uint64_t HTMLObjectRoot::feedSaveEngine(DAQNodeTree& pollTree, std::vector<StreamingTransition>& transitions,
                                        uint64_t count, DAQNodeTree& recycleTree) {
    return localParameters_->feedSaveEngine(pollTree, transitions, count, recycleTree);
}

void HTMLObjectRoot::stopRecordingOnLowMemory(uint64_t queuedChunks, float memoryLoad) {
    localParameters_->stopRecordingOnLowMemory(queuedChunks, memoryLoad);
}

}  // namespace kelvor
