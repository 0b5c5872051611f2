/*
 * Sets up a file manager over two roots in a temporary folder and lets tests drive it as a page
 * does. A test writes files and may adjust the rule, calls make(), and then selects nodes, sends
 * commands and renders. Paths become node ids through the manager's own tree, and each command is
 * followed by a session pass. Messages to the user are read back from the session's subscription.
 */
#pragma once

#include "base/TempFolder.hpp"
#include "base/WebServerProperties.hpp"
#include "dialog/HTMLObjectFileManager.hpp"
#include "model/CmdParser.hpp"
#include "support/CheckoutPaths.hpp"
#include "support/PageCommand.hpp"
#include "ui/ResponseChunk.hpp"
#include "ui/UiTestSession.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace kelvor::test {

struct FileManagerOptions {
    bool lazyLoading = true;
    bool renderFiles = false;
    bool settingsReadOnly = false;
    // The caller keeps ownership. When it is null, a test publishes tree updates itself.
    DirMonitor* monitor = nullptr;
};

// A file manager "fm" on a data root and a settings root in a fresh folder.
struct FileManagerFixture {
    explicit FileManagerFixture(FileManagerOptions options = {})
        : data(folder.path() / "data"), settings(folder.path() / "settings") {
        properties =
            WebServerProperties("127.0.0.1", {8006}, false, false, "127.0.0.1", 8004,
                                (sourceDir() / "resources").string(), settings.string(), data.string(), 0, 6);
        std::filesystem::create_directories(data);
        std::filesystem::create_directories(settings);
        ui.context.watchers.dirMonitor = OptionalService<DirMonitor>(options.monitor);
        rule.rfmConfig.layoutType = 2;
        // Together 500: up to that width the element shows two panes, from 501 on three.
        rule.rfmConfig.treeWidth = 200;
        rule.rfmConfig.listWidth = 300;
        rule.rfmConfig.lazyLoading = options.lazyLoading;
        rule.rfmConfig.renderFiles = options.renderFiles;
        rule.rfmConfig.initOpenLevel = 1;
        rule.rfmConfig.roots = {data.string(), settings.string()};
        rule.rfmConfig.typeMatcher = "txt|csv|xml|log";
        // The limit itself is excluded: a file of 64 bytes is too large to preview, one of 63
        // fits.
        rule.rfmConfig.fileMaxSize = 64;
        rule.rfmConfig.pathProperties[data.string()].display = "Data";
        rule.rfmConfig.pathProperties[settings.string()].display = "Settings";
        rule.rfmConfig.pathProperties[settings.string()].readonly = options.settingsReadOnly;
    }

    // Makes the element over what the test put on disk.
    HTMLObjectFileManager& make() {
        manager = std::make_shared<HTMLObjectFileManager>("fm", "", "root", ui.context.page,
                                                          ui.context.instrument, ui.context.watchers, rule);
        manager->init();
        return *manager;
    }

    // A file that cannot be opened reads as an empty string.
    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    static void write(const std::filesystem::path& path, const std::string& content = "x") {
        std::filesystem::create_directories(path.parent_path());
        // The temporary stream closes at the end of the statement, so the content is written out
        // before the test goes on.
        std::ofstream(path, std::ios::binary) << content;
    }

    // The node id of a path, loading the folders on the way as the browser opens them.
    std::string idOf(const std::filesystem::path& path) {
        // A round that misses loads each folder known so far, which brings in the next level. A
        // path still unknown after eight rounds gives an empty id.
        for (int level = 0; level < 8; ++level) {
            const auto& nodes = manager->tree().nodes();
            const auto found = nodes.find(path.generic_string());
            if (found != nodes.end()) {
                return found->second.id;
            }
            // Collected before the command is sent, because loading changes the map that is
            // iterated here.
            std::vector<std::string> folders;
            for (const auto& [key, node] : nodes) {
                if (node.isFolder) {
                    folders.push_back(node.id);
                }
            }
            command("load_node", folders);
        }
        return {};
    }

    void command(const std::string& action, const std::vector<std::string>& items = {}) {
        CmdParser parsed = pageCommand(action, items, "fm");
        manager->action(parsed);
        ui.pass();
    }

    void select(const std::vector<std::filesystem::path>& paths) {
        std::vector<std::string> ids;
        for (const auto& path : paths) {
            ids.push_back(idOf(path));
        }
        command("select_nodes", ids);
    }

    std::string message() { return ui.subscription.getString("/local/msgdialog/text"); }
    std::string title() { return ui.subscription.getString("/local/msgdialog/title"); }
    // Blanks both values, so that a message left by one case cannot satisfy the next.
    void clearMessage() {
        ui.subscription.set("/local/msgdialog/title", std::string());
        ui.subscription.set("/local/msgdialog/text", std::string());
        ui.pass();
    }

    // Rendering uses up what was pending: a second call without a change in between no longer
    // sends the preview.
    std::string render() {
        ResponseChunk current;
        ResponseChunkList added;
        manager->render(current, added);
        std::string text = current.stream.str();
        for (const ResponseChunk& chunk : added.getChunks()) {
            text += chunk.stream.str();
        }
        return text;
    }

    // Declared first, as data and settings are built from its path.
    TempFolder folder;
    std::filesystem::path data;
    std::filesystem::path settings;
    UiTestSession ui;
    // The session's settings, which the file manager reads when it needs them.
    WebServerProperties& properties = ui.settings;
    ConfigRule rule;
    // Declared last and so destroyed first, while the session it was built on still exists.
    std::shared_ptr<HTMLObjectFileManager> manager;
};

}  // namespace kelvor::test
