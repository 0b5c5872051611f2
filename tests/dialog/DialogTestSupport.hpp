/*
 * Builds a session dialog for tests, with its data server, discovery answers and folders under the
 * test's control. DialogFixture wires these into the dialog before initialising it; a test then
 * changes state with set or show, which also runs a pass, and reads the outcome from render or
 * from the fake's recorded requests.
 */
#pragma once

#include "base/Exception.hpp"
#include "base/TempFolder.hpp"
#include "base/WebServerProperties.hpp"
#include "dialog/DataServerAccess.hpp"
#include "dialog/HTMLSessionDialog.hpp"
#include "ui/ResponseChunk.hpp"
#include "ui/UiTestSession.hpp"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kelvor::test {

// A data server whose listings and texts the test sets; records the connect requests.
struct FakeDataServer : DataServerAccess {
    bool isConnected() const override { return up; }
    bool answersLate() const override { return late; }
    std::string host() const override { return "127.0.0.1"; }
    std::uint16_t port() const override { return 8004; }
    std::int32_t apiLevel() const override { return 6; }
    // Paths match exactly, including case. An unknown path yields an empty list rather than an
    // error; to get an error, add the path to failing.
    std::vector<std::string> listNodes(const std::string& path, std::uint32_t) override {
        fail(path);
        return listings[path];
    }
    std::string readText(const std::string& path) override {
        fail(path);
        return texts[path];
    }
    void connectDevice(const std::string& serial, const std::string& interface) override {
        // Checked before recording, so a failed request leaves no trace in requests. A success is
        // stored as, for example, "connect dev1 USB".
        fail(serial);
        requests.push_back("connect " + serial + " " + interface);
    }
    void disconnectDevice(const std::string& serial) override {
        fail(serial);
        requests.push_back("disconnect " + serial);
    }
    void fail(const std::string& what) const {
        // Holds paths and serials alike: "dev1" makes both connecting and disconnecting that
        // device throw.
        if (failing.count(what) != 0) {
            BOOST_THROW_EXCEPTION(QOException("read failed: " + what));
        }
    }

    bool up = true;
    bool late = false;
    std::map<std::string, std::vector<std::string>> listings;
    std::map<std::string, std::string> texts;
    std::set<std::string> failing;
    std::vector<std::string> requests;
};

// A session dialog with id "sd" in a session of its own, its settings folder a fresh temporary folder.
struct DialogFixture {
    // With a connection the dialog talks to that data server, else to a FakeDataServer.
    explicit DialogFixture(bool discovery, std::vector<DiscoveryServerEntry> discovered = {},
                           DAQConnection* connection = nullptr, DirMonitor* monitor = nullptr)
        : ui(connection), servers(std::move(discovered)) {
        // Assigns through the reference into ui.settings, before the dialog is constructed.
        properties = WebServerProperties("127.0.0.1", {8006}, false, discovery, "127.0.0.1", 8004, "",
                                         folder.path().string(), folder.path().string(), 0, 6);
        ui.context.watchers.dirMonitor = OptionalService<DirMonitor>(monitor);
        dialog = std::make_shared<HTMLSessionDialog>("sd", "", "root", ui.context.page, ui.context.instrument,
                                                     ui.context.watchers, deviceCheck);
        if (connection == nullptr) {
            auto access = std::make_unique<FakeDataServer>();
            // Taken before the move below; the pointer does not own the fake and is valid only as
            // long as the fake lives.
            server = access.get();
            server->listings["/QO/DEVICES/"] = {"/qo/devices/connected", "/qo/devices/visible"};
            dialog->setDataServerAccess(std::move(access));
        }
        dialog->setAddressLister([](std::uint32_t, std::uint32_t) { return std::vector<LocalAddress>{}; });
        // Copies the member on each call, so a test can edit servers and the next query sees it.
        // The captured pointer ties the dialog to this fixture's address.
        dialog->setDiscoveredServers([this] { return servers; });
        // Comes after the sources are set, so that initialising already uses them.
        dialog->init();
        dialog->onChildrenConstructed();
    }

    template <class Value>
    void set(const std::string& path, const Value& value) {
        ui.subscription.set(path, value);
        ui.pass();
    }
    void show(std::int64_t value) { set("/local/seshdialog/show", value); }

    // Every fragment of one render: the current chunk first, then the chunks the dialog added.
    std::string render() {
        ResponseChunk current;
        ResponseChunkList added;
        dialog->render(current, added);
        std::string text = current.stream.str();
        for (const ResponseChunk& chunk : added.getChunks()) {
            text += chunk.stream.str();
        }
        return text;
    }

    // Declared first, so the folder exists before the other members and is removed after the
    // dialog and session are gone.
    TempFolder folder;
    UiTestSession ui;
    WebServerProperties& properties = ui.settings;
    std::vector<DiscoveryServerEntry> servers;
    const std::shared_ptr<DeviceCheckCountdown> deviceCheck = std::make_shared<DeviceCheckCountdown>();
    std::shared_ptr<HTMLSessionDialog> dialog;
    // Stays null when the fixture was given a connection.
    FakeDataServer* server = nullptr;
};

}  // namespace kelvor::test
