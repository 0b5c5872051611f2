/*
 * Sets up a page root with the session parts it uses, so that tests can drive it and inspect what
 * comes out. A test adds RecordingElement children, sends the root operations, then compares the
 * strings in `calls` or the text that `answer` renders. Writes to paths go through `subscription`
 * and reach their callbacks in an update pass, which `startWithLogs` and `answer` run themselves.
 */
#pragma once

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/DownloadBody.hpp"
#include "base/ExceptionSink.hpp"
#include "base/HTTPUpload.hpp"
#include "base/TempFolder.hpp"
#include "base/WebServerProperties.hpp"
#include "model/CmdParser.hpp"
#include "model/SessionContext.hpp"
#include "node/NodeTree.hpp"
#include "session/HTMLObjectRoot.hpp"
#include "ui/DataBlock.hpp"
#include "ui/HTMLIdMap.hpp"
#include "ui/HTMLPathSubscriptionImpl.hpp"
#include "ui/ResponseChunk.hpp"
#include "ui/UiTestSession.hpp"

namespace kelvor::test {

// An element that records every operation the root hands it, and renders "<id>" in a fragment of its own
// chunk or inside its parent's.
class RecordingElement : public HTMLObjectBase {
public:
    RecordingElement(const std::string& elementId, const PageServices& context, bool ownChunk = false)
        : HTMLObjectBase(elementId, "div", "mainframe", context), opensChunk(ownChunk) {}

    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override {
        if (opensChunk) {
            ResponseChunk& own = chunks.addChunk();
            // The block is opened on the new chunk before the element's text is streamed and stays
            // in scope until after it; the parent's chunk is left untouched.
            DataBlock block(own, getId(), "replace", false);
            own.stream << "<" << getId() << "/>";
        } else {
            chunk.stream << "<p id=\"" << getId() << "\"/>";
        }
    }
    void action(CmdParser& command) override { calls.push_back("action " + command.format); }
    void mouseWheelH(double wheel, int32_t x) override { record("wheelH", wheel, x); }
    void mouseWheelV(double wheel, int32_t y) override { record("wheelV", wheel, y); }
    // The last two arguments are not recorded: a pan by 3 and 4 with "w1" dragged becomes "pan 3 4
    // w1".
    void pan(int32_t x, int32_t y, const std::string& draggedId, double, bool) override {
        calls.push_back("pan " + std::to_string(x) + " " + std::to_string(y) + " " + draggedId);
    }
    void clicked(const std::string& part, int32_t x, int32_t y) override {
        calls.push_back("clicked " + part + " " + std::to_string(x) + " " + std::to_string(y));
    }
    void gesture(double scale, double rotation) override { record("gesture", scale, rotation); }
    // Downloads give fixed content and add nothing to `calls`.
    void downloadData(DownloadBody& out, std::string& fileType, std::string& fileName) override {
        out << "data";
        fileType = "csv";
        fileName = "sweep";
    }
    void downloadFigure(std::ostream& out, std::string& fileType, std::string&) override {
        out << "figure";
        fileType = "png";
    }
    UploadOutcome upload(const HTTPUpload& file, const std::string& targetAction, std::ostream& reply) override {
        calls.push_back("upload " + file.fileName() + " " + targetAction);
        reply << "taken\n";
        return UploadOutcome::stored;
    }

    std::vector<std::string> calls;
    const bool opensChunk;

private:
    // Streaming writes 1.0 as "1", where std::to_string would give "1.000000". It keeps six
    // significant digits, so 1234567 would read "1.23457e+06".
    void record(const char* what, double a, double b) {
        std::ostringstream line;
        line << what << " " << a << " " << b;
        calls.push_back(line.str());
    }
};

// A root with the parts of a session it uses; no data server unless the test gives a connection. Its
// settings and data (the logs among them) live in a folder of its own.
struct RootTestSession {
    // The message callback looks `root` up when it is called, so it can be handed over before the
    // root exists; a message may come only after the body has set `root`.
    explicit RootTestSession(DAQConnection* connection = nullptr, const std::string& resources = "")
        // As in a session, what the subscription tells the user reaches the root's messages.
        : subscription(OptionalService<DAQConnection>(connection),
                       [this](const std::string& message) { root->showMessage(message); }),
          context(services.bind(subscription, connection)) {
        settings = WebServerProperties("127.0.0.1", {8006}, true, false, "127.0.0.1", 8004, resources,
                                       folder.path() / "setting", folder.path() / "data", 255, 5);
        // The two empty braces are the module container and the session events, so this root runs
        // without modules.
        root = std::make_shared<HTMLObjectRoot>(
            context, "7", "0123456789abcdef0123456789abcdef",
            RootParameters::SessionServices{settings,
                                            OptionalService<DAQConnection>(connection),
                                            services.device,
                                            {},
                                            sink,
                                            services.display,
                                            save,
                                            {}});
        root->registerId();
    }
    // The message callback holds `this` and the reference members point into this object's own
    // `services`, so a copy would still work on the original.
    RootTestSession(const RootTestSession&) = delete;
    RootTestSession& operator=(const RootTestSession&) = delete;

    std::shared_ptr<RecordingElement> addElement(const std::string& id, bool ownChunk = false) {
        auto element = std::make_shared<RecordingElement>(id, context.page, ownChunk);
        root->addChild(element);
        return element;
    }

    // Registers the root's "/local/" tree as the session does, and gives the session its id, which opens
    // its logs; returns the log folder.
    std::filesystem::path startWithLogs() {
        root->init();
        subscription.set("/local/sessionid", std::string("7"));
        // `set` alone does not run the callbacks; this pass does, and it needs the ones that
        // `init` registered.
        subscription.update(tree);
        return std::filesystem::path(settings.dataPath) / "Log";
    }

    // A file that cannot be opened gives an empty list. A final newline adds no entry: "a\n\n"
    // gives "a" and an empty line.
    static std::vector<std::string> lines(const std::filesystem::path& file) {
        std::vector<std::string> all;
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) {
            all.push_back(line);
        }
        return all;
    }

    // One update answer, as a poll writes it.
    std::string answer(BinaryFrames* frames = nullptr) {
        // Runs first so that writes made since the last pass show in this answer.
        subscription.update(tree);
        std::ostringstream text;
        root->renderUpdate(text, frames, {0, 0, 0, 0});
        return text.str();
    }

    // Declared first, so it is destroyed last, after the root that works with files in it.
    // `services` must likewise stay ahead of the references into it.
    TempFolder folder;
    SessionStandIns services;
    WebServerProperties& settings = services.settings;
    HTMLIdMap& ids = services.ids;
    DAQNodeTree& tree = services.tree;
    std::deque<std::shared_ptr<CmdParser>>& queue = services.queue;
    ExceptionSink sink;
    SessionSaveSettings save;
    HTMLPathSubscriptionImpl subscription;
    SessionContext context;
    std::shared_ptr<HTMLObjectRoot> root;
};

}  // namespace kelvor::test
