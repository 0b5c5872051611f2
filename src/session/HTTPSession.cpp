#include "session/HTTPSession.hpp"

#include <boost/algorithm/string/replace.hpp>

#include <chrono>
#include <sstream>
#include <thread>

#include "base/Exception.hpp"
#include "base/FileContents.hpp"
#include "base/Logging.hpp"
#include "base/ProductInfo.hpp"
#include "base/QuotedPath.hpp"
#include "base/RandomToken.hpp"
#include "base/XmlEscape.hpp"
#include "session/CmdParser.hpp"
#include "session/HTTPSessionImpl.hpp"

namespace kelvor {

namespace impl {

HTTPSessionImpl::HTTPSessionImpl(std::shared_ptr<ExceptionSink> exceptionSink,
                                 const WebServerProperties& properties, std::string sessionId,
                                 AsyncMulticastDiscovery* discovery)
    : QOBaseImpl("HTTPSession", exceptionSink.get()),
      sessionExceptionSink(std::move(exceptionSink)),
      properties(properties),
      sessionId(std::move(sessionId)),
      token(newSecretToken()),
      discovery(discovery) {}

void HTTPSessionImpl::onThreadStart() {
    setThreadPriority(NORMAL);
}

// The loop's pace: one turn every 2 ms.
void HTTPSessionImpl::runOnce() {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

}  // namespace impl

namespace {

constexpr const char* startPageTemplate = "templates/startpage.xhtml";

}  // namespace

HTTPSession::HTTPSession(const WebServerProperties* properties, const std::string& sessionId,
                         AsyncMulticastDiscovery* discovery)
    : QOBase(std::make_shared<impl::HTTPSessionImpl>(std::make_shared<ExceptionSink>(), *properties,
                                                     sessionId, discovery)) {}

impl::HTTPSessionImpl& HTTPSession::session() const {
    return static_cast<impl::HTTPSessionImpl&>(*impl);
}

void HTTPSession::onThreadStart() {
    impl->onThreadStart();
}

void HTTPSession::runOnce() {
    impl->runOnce();
}

void HTTPSession::init(std::stringstream& page, const std::string& /*uiName*/) {
    try {
        const std::string file = session().properties.getResourceFilePath(startPageTemplate);
        std::string text;
        if (!readWholeFile(file, text)) {
            BOOST_THROW_EXCEPTION(QOException("Start page " + quotedPath(file) + " not found."));
        }
        boost::replace_all(text, "$sessionid$", escapeXmlAttribute(session().sessionId));
        boost::replace_all(text, "$sessiontoken$", escapeXmlAttribute(session().token));
        boost::replace_all(text, "$websocket$", session().properties.webSocket ? "1" : "0");
        boost::replace_all(text, "$websrvrev$", std::to_string(PRODUCT_REVISION));
        page << text;
    } catch (const DORUZOSessionException&) {
        throw;
    } catch (const QOException& error) {
        BOOST_THROW_EXCEPTION(DORUZOSessionException(error));
    }
}

void HTTPSession::linkSVG(const std::string& command) {
    std::lock_guard lock(session().sessionMutex);
    std::string query;
    if (!commandQuery(command, query)) {
        return;
    }
    const CmdParser parsed(query);
    QO_LOG(logging::debug) << "Session " << session().sessionId << ": command " << parsed.action << " on "
                           << (parsed.path.empty() ? std::string() : parsed.path.front());
}

void HTTPSession::pollAJAX(std::stringstream& /*updates*/, BinaryOutput& /*binary*/,
                           const std::string& /*commandBatch*/) {
    // The page has no objects yet, so nothing changes and no fragment is written.
    std::lock_guard lock(session().sessionMutex);
}

void HTTPSession::upload(const std::string& fieldName, const std::string& fileName,
                         const std::string& /*contentType*/, const std::vector<unsigned char>& content,
                         const std::string& /*requestUri*/, std::ostream& /*status*/) {
    std::lock_guard lock(session().sessionMutex);
    QO_LOG(logging::debug) << "Session " << session().sessionId << ": upload of " << fileName << " ("
                           << content.size() << " bytes) for field " << fieldName;
}

void HTTPSession::download(std::stringstream& /*data*/, std::string& /*extension*/, std::string& /*fileName*/,
                           const std::string& requestPath) {
    std::lock_guard lock(session().sessionMutex);
    std::string query;
    if (!commandQuery(requestPath, query)) {
        return;
    }
    const CmdParser command(query);
    QO_LOG(logging::debug) << "Download action on " << command.id << " with target action " << command.action
                           << ".";
    QO_LOG(logging::debug) << "No element found with id " << command.id;
}

// No device settings are held yet, so there is nothing to save.
void HTTPSession::autoSaveSettings() {}

void HTTPSession::updateTimers(int64_t now) {
    session().lastTimerUpdate = now;
}

int64_t HTTPSession::getLastAccess() const {
    return session().lastAccess;
}

void HTTPSession::setLastAccess(int64_t time) {
    session().lastAccess = time;
}

const std::string& HTTPSession::getToken() const {
    return session().token;
}

ExceptionSink& HTTPSession::exceptionSink() {
    return *session().sessionExceptionSink;
}

}  // namespace kelvor
