/*
 * Passes data server calls on to a DAQ connection and converts its results to the types of the
 * access interface.
 */
#include "dialog/DataServerAccess.hpp"

#include "daq/AnswerLimits.hpp"
#include "daq/DAQConnection.hpp"

namespace kelvor {

bool DaqDataServerAccess::isConnected() const {
    return connection.isConnected();
}

bool DaqDataServerAccess::answersLate() const {
    // A count equal to the limit is not late yet; only one above it is.
    return connection.unansweredByServer() > kLateAnswerLimit;
}

std::string DaqDataServerAccess::host() const {
    return connection.host();
}

std::uint16_t DaqDataServerAccess::port() const {
    return connection.port();
}

std::int32_t DaqDataServerAccess::apiLevel() const {
    return static_cast<std::int32_t>(connection.apiLevel());
}

std::vector<std::string> DaqDataServerAccess::listNodes(const std::string& path, std::uint32_t flags) {
    return connection.listNodes(path, flags);
}

std::string DaqDataServerAccess::readText(const std::string& path) {
    std::vector<unsigned char> bytes;
    connection.getByte(path, bytes);
    // The bytes are copied one to one, without any decoding; zero bytes stay in the text, and an
    // empty answer gives an empty string.
    return {bytes.begin(), bytes.end()};
}

void DaqDataServerAccess::connectDevice(const std::string& serial, const std::string& interface) {
    connection.connectDevice(serial, interface);
}

void DaqDataServerAccess::disconnectDevice(const std::string& serial) {
    connection.disconnectDevice(serial);
}

}  // namespace kelvor
