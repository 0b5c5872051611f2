#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/ExceptionSink.hpp"
#include "base/TempFolder.hpp"
#include "base/WebServerProperties.hpp"
#include "daq/DAQConnection.hpp"
#include "model/Device.hpp"
#include "model/SessionContext.hpp"
#include "node/NodeTree.hpp"
#include "session/ModuleContainer.hpp"
#include "session/RootParameters.hpp"
#include "support/CheckoutPaths.hpp"
#include "ui/HTMLPathSubscriptionImpl.hpp"
#include "ui/UiTestSession.hpp"

namespace kelvor::test {

// The parts of a browser session that the page root's "/local/" parameters use, with folders of its own:
// settings below settings(), data below data(), the project's resources.
class RootSession {
public:
    explicit RootSession(uint16_t serverPort = 1, bool discovery = false)
        : properties("127.0.0.1", {8006}, false, discovery, "127.0.0.1", serverPort,
                     sourceDir().string() + "/resources", (folder.path() / "setting").string(),
                     (folder.path() / "data").string(), 0xFFFFFFFF, 5),
          connection("127.0.0.1", serverPort, static_cast<QOAPIVersion_enum>(5)),
          subscription(OptionalService<DAQConnection>(&connection)),
          modules(&sink, &connection, nullptr, properties.dataPath, "session_test_01",
                  properties.settingPath),
          context(standIns.bind(subscription, &connection)) {
        std::filesystem::create_directories(properties.dataPath);
        standIns.settings = properties;
    }

    // Creates the parameters as a session does right after building its root.
    RootParameters& start() {
        RootParameters::SessionServices services{properties, OptionalService<DAQConnection>(&connection),
                                                 device,     OptionalService<ModuleContainer>(&modules),
                                                 sink,       display,
                                                 save,       events};
        root = std::make_unique<RootParameters>(context.page, "mainframe", std::move(services), page);
        root->registerAll();
        return *root;
    }

    // One update pass: every write since the last one reaches its callback.
    void update() {
        subscription.update(pollTree);
        root->settingsFiles().checkModulesFinished();
    }

    std::filesystem::path settingFile(const std::string& name) const {
        return std::filesystem::path(properties.settingPath) / name;
    }

    void writeSettingFile(const std::string& name, const std::string& text) const {
        std::filesystem::create_directories(properties.settingPath);
        std::ofstream(settingFile(name)) << text;
    }

    TempFolder folder;
    WebServerProperties properties;
    ExceptionSink sink;
    DAQConnection connection;
    SessionStandIns standIns;
    Device& device = standIns.device;
    HTMLPathSubscriptionImpl subscription;
    SessionDisplaySettings& display = standIns.display;
    SessionSaveSettings save;
    ModuleContainer modules;
    SessionContext context;
    DAQNodeTree& pollTree = standIns.tree;
    // What the page and the session would do; set before `start`.
    RootParameters::PageActions page;
    ServerConnectionParameters::SessionEvents events;
    std::unique_ptr<RootParameters> root;
};

// Parses the file with Python's xml.etree, as another program reading our files would; the error text
// when it does not parse, else empty.
std::string pythonXmlError(const std::filesystem::path& file);

}  // namespace kelvor::test
