#pragma once

#include "UiTestSession.hpp"
#include "base/WebServerProperties.hpp"
#include "model/CmdParser.hpp"
#include "model/DeviceTestSupport.hpp"
#include "model/UIConfig.hpp"
#include "ui/HTMLObjectBase.hpp"
#include "ui/ResponseChunk.hpp"

#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace kelvor::test {

// A resource folder of the test's own: a configuration file and page templates written by the test.
struct TemporaryResources {
    explicit TemporaryResources(const std::string& configRules) {
        static int counter = 0;
        folder = std::filesystem::temp_directory_path() /
                 ("kelvor-layout-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(folder / "templates");
        std::ofstream(folder / "doRuzoConfig.xml")
            << R"(<config><themes><theme index="0"><csssavefile>a.css</csssavefile><colormap>)"
            << R"(<color format="RGBA"><red>0</red><green>0</green><blue>0</blue><alpha>1</alpha></color>)"
            << "</colormap></theme></themes>" << configRules << "</config>";
    }
    ~TemporaryResources() { std::filesystem::remove_all(folder); }

    void writeTemplate(const std::string& name, const std::string& text) const {
        std::ofstream(folder / "templates" / name) << text;
    }

    std::filesystem::path folder;
};

// A session with an instrument, a configuration, a template folder and a delayed-command queue. With a
// connection, controls bound to instrument paths get their handlers as in a live session.
struct LayoutTestSession : UiTestSession {
    LayoutTestSession(const std::string& configRules, const DeviceReadings& readings,
                      const std::filesystem::path& resourceFolder = {}, DAQConnection* connection = nullptr,
                      ModuleDirectory* modules = nullptr)
        : UiTestSession(connection, modules),
          resources(configRules),
          config(useResources(resourceFolder.empty() ? resources.folder : resourceFolder)),
          detected(readings) {
        config.loadDeviceConfig(detected.device);
        device = detected.device;
        rules.uiConfig = OptionalService<UIConfig>(&config);
    }

    // Points the session's settings at the resource folder before the configuration is read from it.
    const WebServerProperties& useResources(const std::filesystem::path& folder) {
        settings = WebServerProperties("127.0.0.1", {8006}, true, false, "127.0.0.1", 8005, folder.string(),
                                       "", "", 0, 5);
        return settings;
    }

    // Runs the queued commands one by one, as update requests without commands of their own do.
    void runQueue() {
        while (!queue.empty()) {
            const auto command = queue.front();
            queue.pop_front();
            ids.get(command->id)->action(*command);
        }
    }

    TemporaryResources resources;
    UIConfig config;
    DetectedDevice detected;
};

// The command a browser sends to an element.
inline CmdParser command(const std::string& elementId, const std::string& format,
                         std::vector<std::string> data) {
    CmdParser parsed("command", elementId, format);
    parsed.data = std::move(data);
    return parsed;
}

// All chunks of a render pass, in the order they are sent.
inline std::string renderedText(const ResponseChunkList& chunks) {
    std::string text;
    for (const auto& chunk : chunks.getChunks()) {
        text += chunk.stream.str();
    }
    return text;
}

}  // namespace kelvor::test
