/*
 * Opens and closes the session with the data server and asks that server to connect or disconnect
 * devices. A connect resolves the host to an IPv4 endpoint, builds a new session, drops the old
 * one, reads the server's greeting, picks a protocol line from the greeting and the API level, and
 * waits for a binary acknowledgement. The greeting also decides the legacy flag, which later
 * selects blocking fallbacks for asynchronous calls. Device requests share one send buffer, so
 * they clear it, fill it and send it in that order.
 */
#include "client/ConnectionStateImpl.hpp"

#include "base/Logging.hpp"
#include "client/IOSessionRaw.hpp"
#include "client/QOAPIException.hpp"

#include <boost/algorithm/string/trim.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/regex.hpp>

namespace kelvor {

namespace {

constexpr const char* defaultHost = "localhost";
constexpr std::uint16_t defaultPort = 8005;
constexpr std::uint32_t minimumRevisionCurrent = 27000;
constexpr std::uint32_t minimumRevisionLegacy = 34346;
// Used in the log text below; the two current protocol lines spell the same number out, so the
// three change together.
constexpr std::uint32_t clientRevision = 38985;

constexpr std::string_view protocolLegacyLevel0 = "proto bin 0\n";
constexpr std::string_view protocolLegacyLevel1 = "proto bin\n";
constexpr std::string_view protocolCurrent = "proto bin r38985\n";
constexpr std::string_view protocolCurrentV4 = "proto bin v4 r38985\n";

constexpr std::uint16_t handshakeAcknowledgement = 1;
constexpr std::uint16_t connectDeviceRequest = 22;
constexpr std::uint16_t connectDeviceReply = 23;
constexpr std::uint16_t disconnectDeviceRequest = 24;
constexpr std::uint16_t disconnectDeviceReply = 25;

const boost::regex& currentServerPattern() {
    static const boost::regex pattern("qoDataServer V([0-9]+)\\.([0-9]+) revision ([0-9]+).*",
                                      boost::regex::perl);
    return pattern;
}

const boost::regex& legacyServerPattern() {
    static const boost::regex pattern("qoServer V([0-9]+)\\.([0-9]+) revision ([0-9]+).*",
                                      boost::regex::perl);
    return pattern;
}

bool isValidLevel(QOAPIVersion_enum level) {
    return level == QO_API_LEVEL_0 || level == QO_API_LEVEL_1 || level == QO_API_LEVEL_4 ||
           level == QO_API_LEVEL_5;
}

boost::asio::ip::tcp::endpoint resolveIPv4(const char* host, std::uint16_t port) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::resolver resolver(io);
    const auto results = resolver.resolve(boost::asio::ip::tcp::v4(), host, std::to_string(port),
                                          boost::asio::ip::tcp::resolver::numeric_service);
    // The throwing form of resolve reports failure by exception and otherwise returns a non-empty
    // range, so begin() can be dereferenced.
    return results.begin()->endpoint();
}

}  // namespace

void ConnectionStateImpl::connect(const char* host, std::uint16_t port, QOAPIVersion_enum level) {
    if (!isValidLevel(level)) {
        BOOST_THROW_EXCEPTION(QOAPILevelException());
    }
    const boost::asio::ip::tcp::endpoint endpoint =
        resolveIPv4(host == nullptr ? defaultHost : host, port == 0 ? defaultPort : port);
    auto session = std::make_shared<IOSessionRaw>(endpoint, timeouts_);
    // A host that does not resolve or a session that cannot be built throws before this step, so
    // the existing session and its queued messages survive such an attempt.
    dropSession();
    session_ = std::move(session);
    apiLevel_ = level;
    scopeTrackers_.clear();
    // A handshake that fails leaves no half-open session behind: the next connect starts afresh.
    try {
        std::string hello;
        session_->readLine(hello);
        legacyServer_ = false;
        std::uint32_t minimumRevision = minimumRevisionCurrent;
        std::string_view protocolLine;
        // The match refers into hello by iterator, so the string must stay alive and unchanged
        // until the revision is read.
        boost::smatch match;
        if (boost::regex_match(hello, match, legacyServerPattern())) {
            if (level > QO_API_LEVEL_1) {
                BOOST_THROW_EXCEPTION(QOAPILevelException());
            }
            protocolLine = level == QO_API_LEVEL_0 ? protocolLegacyLevel0 : protocolLegacyLevel1;
            legacyServer_ = true;
            minimumRevision = minimumRevisionLegacy;
        } else if (boost::regex_match(hello, match, currentServerPattern())) {
            protocolLine = level >= QO_API_LEVEL_4 ? protocolCurrentV4 : protocolCurrent;
        } else {
            QO_LOG(logging::error) << "Data Server hello string is not recognized: '"
                                   << boost::trim_copy(hello) << "'";
            BOOST_THROW_EXCEPTION(QOAPIConnectionException());
        }
        const auto revision = boost::lexical_cast<std::uint32_t>(match.str(3));
        // A revision of 30000 passes for the current server, whose minimum is 27000, but fails for
        // the legacy one, whose minimum is 34346.
        if (revision < minimumRevision) {
            QO_LOG(logging::error) << "Data Server revision " << revision << " is below minimum "
                                   << minimumRevision << " required by API r" << clientRevision;
            BOOST_THROW_EXCEPTION(QOAPIConnectionException());
        }
        session_->transfer(reinterpret_cast<const std::uint8_t*>(protocolLine.data()),
                           static_cast<std::uint32_t>(protocolLine.size()));
        session_->flush();
        // Reference 0 cannot clash with a request, because nextTag skips it.
        if (pollAndWaitForMsgRef(0, timeouts_.reply).type != handshakeAcknowledgement) {
            BOOST_THROW_EXCEPTION(QOAPIConnectionException());
        }
    } catch (...) {
        // This also undoes the level and legacy flag set above; the bare throw then passes on the
        // original exception.
        disconnect();
        throw;
    }
}

void ConnectionStateImpl::dropSession() {
    // Received messages point into the session's buffers: they go with it.
    messages_.clear();
    // Both cursors hold positions in the queue just emptied, so they are reset with it.
    replyCursor_.reset();
    pollCursor_.reset();
    session_.reset();
}

void ConnectionStateImpl::disconnect() {
    dropSession();
    apiLevel_ = QO_API_LEVEL_1;
    scopeTrackers_.clear();
    legacyServer_ = false;
}

void ConnectionStateImpl::reset() {
    disconnect();
    sendBuffer_.clear();
}

ConnectionStateImpl::~ConnectionStateImpl() {
    reset();
}

bool ConnectionStateImpl::isConnected() const {
    // This tells only that a session object exists; it does not probe the server.
    return session_ != nullptr;
}

QOAPIVersion_enum ConnectionStateImpl::getAPILevel(QOAPIVersion_enum& level) const {
    level = apiLevel_;
    return level;
}

void ConnectionStateImpl::connectDevice(const char* serial, const char* interface, const char* parameters) {
    checkConnected();
    sendBuffer_.clear();
    appendStringToMessage(serial);
    appendStringToMessage(interface);
    // Parameters may be null and are sent as an empty string, while a null serial or interface
    // ends in QOAPILengthException before anything is sent.
    appendStringToMessage(parameters == nullptr ? "" : parameters);
    request(connectDeviceRequest, connectDeviceReply, timeouts_.deviceReply);
}

void ConnectionStateImpl::disconnectDevice(const char* serial) {
    checkConnected();
    sendBuffer_.clear();
    appendStringToMessage(serial);
    request(disconnectDeviceRequest, disconnectDeviceReply, timeouts_.deviceReply);
}

}  // namespace kelvor
