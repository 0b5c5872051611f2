#include "module/DeviceSettingsSave.hpp"

#include <boost/property_tree/ptree.hpp>

#include <mutex>

#include "base/Exception.hpp"
#include "base/Folders.hpp"
#include "base/Logging.hpp"
#include "module/DAQBaseImpl.hpp"
#include "module/Settings.hpp"
#include "node/NodeTree.hpp"

namespace kelvor {

namespace {

class DeviceSettingsImpl : public impl::DAQBaseImpl {
public:
    DeviceSettingsImpl(ExceptionSink* sink, const ModuleServer& server)
        : DAQBaseImpl("deviceSettings", sink, server) {
        declare("command", std::string());
        declare("path", std::string());
        declare("filename", std::string());
        declare("throwonerror", int64_t{0});
        declare("device", std::string());
    }

private:
    void runTask() override {
        publish("error", std::string());
        const std::string command = text("command");
        const std::string device = text("device");
        if (command == "load") {
            load(device);
        } else if (command == "read") {
            readDevice(device);
        } else if (command != "load_none" && command != "read_none") {
            BOOST_THROW_EXCEPTION(QOException("Unknown device settings command '" + command + "'."));
        }
    }

    void load(const std::string& device) {
        // The file name is one component inside the settings folder, whoever set it.
        const std::string file = fileInsideFolder(text("path"), text("filename") + ".xml");
        boost::property_tree::ptree tree;
        ptreeFromFile(file, tree);
        const boost::property_tree::ptree* settings = Settings::child(tree, "deviceSettings");
        if (settings == nullptr) {
            QO_LOG(logging::warning) << "Settings file " << file << " holds no device settings.";
            return;
        }
        connectServer();
        const std::size_t written = ptreeToDevice(*settings, connection, device);
        QO_LOG(logging::status) << "Loaded " << written << " device settings of " << device << " from "
                                << file << ".";
    }

    void readDevice(const std::string& device) {
        connectServer();
        DAQNodeTree values;
        readDeviceTree(connection, device, values);
        std::lock_guard lock(resultMutex_);
        deviceValues_.swap(values);
    }

    void readResults(DAQNodeTree& tree) override {
        std::lock_guard lock(resultMutex_);
        for (const auto& entry : deviceValues_) {
            tree.insert(entry);
        }
    }

    std::mutex resultMutex_;
    DAQNodeTree deviceValues_;
};

}  // namespace

DeviceSettingsSave::DeviceSettingsSave(ExceptionSink* sink, const ModuleServer& server)
    : DAQBase(std::make_shared<DeviceSettingsImpl>(sink, server)) {}

}  // namespace kelvor
