/*
 * Saves a device's settings to a property tree and restores them from one, each time over a
 * connection opened for that call alone. Saving takes the header from the device object and the
 * values from the data server. A QOAPIException is logged in both directions and goes no further,
 * so the log is where a caller learns that settings are incomplete.
 */
#include <boost/property_tree/ptree.hpp>

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "client/QOAPIException.hpp"
#include "daq/DAQConnection.hpp"
#include "model/Device.hpp"
#include "module/Settings.hpp"
#include "node/NodeTree.hpp"

namespace kelvor {

namespace {

// The device's own data server, reached apart from the session's connection.
constexpr auto kSettingsApiLevel = static_cast<QOAPIVersion_enum>(1);

}  // namespace

void Device::saveHeader(boost::property_tree::ptree& settings) const {
    const std::set<std::string>& reported = getReportedOptions();
    Settings::writeDeviceHeader(settings, {reported.begin(), reported.end()}, getDeviceType(), getSerial());
}

void Device::save(boost::property_tree::ptree& settings) const {
    // Stands before the connection is tried, so the tree has its header even if the server can't
    // be reached.
    saveHeader(settings);
    try {
        QO_LOG(logging::status) << "  *** Connecting to " << getHost() << ":" << getPort()
                                << " for retreiving settings";
        DAQConnection connection(getHost(), getPort(), kSettingsApiLevel);
        connection.connect();
        // The values are collected here and reach the tree only after the read has returned; a
        // read that raises leaves the header alone in it.
        DAQNodeTree values;
        QO_LOG(logging::status) << "  *** Getting data of /" << getSerial();
        Settings::readDeviceSettings(connection, values, getSerial());
        nodeTreeToPtree(settings, values, getSerial());
    } catch (const QOAPIException& error) {
        QO_LOG(logging::warning)
            << "Error '" << error.getMessage()
            << "' during retreiving device settings - ignored, saved device settings may be "
               "incomplete.";
    }
}

// Nothing is rolled back here after an error. Unlike save, this also catches std::exception, so
// such errors end in the log too.
void Device::load(const boost::property_tree::ptree& settings) const {
    try {
        DAQConnection connection(getHost(), getPort(), kSettingsApiLevel);
        connection.connect();
        Settings::checkDevice(connection, &settings, getSerial());
    } catch (const QOAPIException& error) {
        QO_LOG(logging::warning)
            << "Error restoring device settings - ignored, device settings may be restored "
               "partially. "
            << getExceptionMessage(error);
    } catch (const std::exception& error) {
        QO_LOG(logging::error)
            << "Error restoring device settings - ignored, device settings may be restored "
               "partially. "
            << error.what();
    }
}

}  // namespace kelvor
