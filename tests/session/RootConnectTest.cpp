/*
 * Runs a root session against a simulated data server, from connecting and starting a device
 * through saving and loading settings to recording. The tests act as the page does: they write
 * "/local/" parameters, run an update pass so that the session reacts, and read the outcome from
 * other parameters, the connection or files on disk. ConnectedSession prepares the connection and
 * the dialog's choice, and its start() carries a request through to the end of the settings load.
 * Results that need several passes are awaited with updatedUntil.
 */
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <algorithm>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "dialog/SettingsFiles.hpp"
#include "module/Settings.hpp"
#include "node/Data.hpp"
#include "session/ModuleAccessorBase.hpp"
#include "session/RootSessionFixture.hpp"
#include "support/SimulatedDataServer.hpp"

namespace kelvor {
namespace {

using namespace std::chrono_literals;
using boost::property_tree::ptree;
using test::RootSession;
using test::SimulatedDataServer;

constexpr const char* kRate = "/dev1001/demods/0/rate";

// Runs update passes until the condition holds (the modules work on threads of their own).
bool updatedUntil(RootSession& session, const std::function<bool()>& condition) {
    // The steady clock keeps a change of the system time from shortening or stretching the wait.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (true) {
        // The condition is tested after the pass and before the time limit, so a result that
        // arrives in the last pass still counts.
        session.update();
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
}

// A session connected to the simulator's server and, after a start request, to the device.
struct ConnectedSession {
    // Connects and selects a device but does not request a start, so a test can still change
    // parameters or the server first. The serial has to match the device the simulator was started
    // with.
    explicit ConnectedSession(SimulatedDataServer& server, const std::string& serial = "dev1001")
        : session(server.port()), root(session.start()) {
        session.update();
        root.connection().connectServer();
        root.values().set("/local/seshdialog/selected/device", serial);
        root.values().set("/local/seshdialog/selected/interface", std::string("USB"));
    }

    // A start request as the session dialog writes it; true once its settings load has completed.
    bool start(int64_t request, const std::string& setting = "") {
        // The settings name gets an update pass of its own, so it is in place before the request
        // is written.
        root.values().set("/local/seshdialog/selectedsetting", setting);
        session.update();
        root.values().set("/local/sessiondialog/start", request);
        // All three have to hold after the same pass. A request of -1 alone would not show
        // success, because a failed start puts it back to -1 as well.
        return updatedUntil(session, [&] {
            return !root.settingsFiles().started() &&
                   root.values().getInt("/local/sessiondialog/start") == -1 &&
                   root.values().getString("/local/settingsloadtext") == "Load";
        });
    }

    // Has to stay declared before root, which refers to what session.start() returns.
    RootSession session;
    RootParameters& root;
};

TEST(RootConnect, RefusedConnectionShowsTheServerDialogMode) {
    uint16_t port = 0;
    {
        // The server lives just for this block: it yields a port number on which nothing listens
        // once the block ends, so the connect is refused.
        SimulatedDataServer gone;
        port = gone.port();
    }
    RootSession session(port);
    RootParameters& root = session.start();
    session.update();
    root.connection().connectServer();
    // The dialog mode tells how far a session got. In these tests it is 1000 after a connect that
    // failed, 1 after one that succeeded and 3 after a completed start.
    EXPECT_EQ(root.values().getInt("/local/seshdialog/show"), 1000);
    EXPECT_EQ(root.values().getString("/local/dataserver/current/host"), "");
    EXPECT_EQ(root.modules().deviceSettings(), nullptr);
}

TEST(RootConnect, PortOutsideTheRangeIsRefusedWithoutATry) {
    RootSession session;
    RootParameters& root = session.start();
    session.update();
    // 0 and -1 lie below the range and 65536 is one above the largest port, 65535. Cut to 16 bits,
    // both 65536 and 1 << 40 would become 0, so the range has to be checked on the full 64-bit
    // value.
    for (const int64_t port : {int64_t{0}, int64_t{-1}, int64_t{65536}, int64_t{1} << 40}) {
        SCOPED_TRACE(port);
        // Reset in each round, so that the 1000 below comes from this call and not from the round
        // before.
        root.values().set("/local/seshdialog/show", int64_t{0});
        root.values().set("/local/seshdialog/selected/port", port);
        root.connection().connectServer();
        EXPECT_EQ(root.values().getInt("/local/seshdialog/show"), 1000);
        // The port is refused before a connect is even requested, unlike a port where no server
        // answers.
        EXPECT_FALSE(session.connection.connectRequested());
    }
}

TEST(RootConnect, ConnectingCreatesTheSessionModulesOnceAndToggleDisconnects) {
    SimulatedDataServer server;
    ConnectedSession connected(server);
    RootParameters& root = connected.root;
    EXPECT_EQ(root.values().getInt("/local/seshdialog/show"), 1);
    EXPECT_EQ(root.values().getString("/local/dataserver/current/host"), "127.0.0.1");
    EXPECT_EQ(root.values().getString("/local/dataserver/current/port"), std::to_string(server.port()));
    ASSERT_NE(root.modules().deviceSettings(), nullptr);
    EXPECT_NE(connected.session.modules.find("/module/mainframe/saveEngine"), nullptr);
    const auto accessor = root.modules().deviceSettings();
    // A second connect on a live connection must not make the modules again. The accessor is
    // compared by pointer, so a new module with the same path would fail.
    root.connection().connectServer();
    EXPECT_EQ(root.modules().deviceSettings(), accessor);

    // Writing true acts as a button press, not as a wanted state: with a connection it
    // disconnects, and the same write afterwards connects again.
    root.values().set("/local/dataserver/current/toggleconnection", true);
    connected.session.update();
    EXPECT_EQ(root.values().getString("/local/dataserver/current/host"), "");
    EXPECT_FALSE(connected.session.connection.connectRequested());
    root.values().set("/local/dataserver/current/toggleconnection", true);
    connected.session.update();
    EXPECT_EQ(root.values().getString("/local/dataserver/current/host"), "127.0.0.1");

    // A device row chosen without discovery names no server; Connect then finds the session's own again.
    root.values().set("/local/dataserver/current/toggleconnection", true);
    connected.session.update();
    root.values().set("/local/seshdialog/selected/host", std::string());
    root.values().set("/local/seshdialog/selected/port", int64_t{0});
    root.values().set("/local/dataserver/current/toggleconnection", true);
    connected.session.update();
    EXPECT_EQ(root.values().getString("/local/dataserver/current/host"), "127.0.0.1");
    EXPECT_EQ(root.values().getString("/local/dataserver/current/port"), std::to_string(server.port()));
    EXPECT_TRUE(connected.session.connection.connectRequested());
}

TEST(RootConnect, WithDiscoveryTheStartRequestConnectsTheSelectedServer) {
    SimulatedDataServer server;
    // The session gets port 1, not the simulator's, so the port checked at the end can come only
    // from the selection made in the dialog.
    RootSession session(1, true);
    RootParameters& root = session.start();
    session.update();
    // Nothing happens before the dialog shows its choice.
    root.values().set("/local/sessiondialog/start", int64_t{2});
    session.update();
    EXPECT_FALSE(session.connection.connectRequested());
    // The request is neither carried out nor dropped: it keeps its value of 2 instead of going
    // back to -1.
    EXPECT_EQ(root.values().getInt("/local/sessiondialog/start"), 2);

    root.values().set("/local/seshdialog/selected/port", int64_t{server.port()});
    root.values().set("/local/seshdialog/selected/device", std::string("dev1001"));
    root.values().set("/local/seshdialog/selected/interface", std::string("USB"));
    // Written after the port, device and interface and before the request, so that the choice is
    // complete when the dialog counts as shown.
    root.values().set("/local/seshdialog/show", int64_t{1});
    root.values().set("/local/sessiondialog/start", int64_t{2});
    ASSERT_TRUE(
        updatedUntil(session, [&] { return root.values().getInt("/local/sessiondialog/start") == -1; }));
    EXPECT_TRUE(session.connection.connectRequested());
    EXPECT_EQ(session.connection.port(), server.port());
    EXPECT_EQ(root.values().getInt("/local/seshdialog/show"), 3);
    EXPECT_EQ(session.device.getSerial(), "dev1001");
}

// The device leaves the data server after it accepted the connect and before the web server read the
// device: the start fails like a refused connect instead of leaving the dialog loading for good.
TEST(RootConnect, DeviceLostWhileItsPageIsBuiltFailsTheStartAndShowsTheDialogAgain) {
    SimulatedDataServer server;
    ConnectedSession connected(server);
    RootParameters& root = connected.root;
    // Switched on so that the check for false below proves that the failed start clears it.
    root.values().set("/local/autostart", true);
    server.control("dropdevice dev1001");
    root.values().set("/local/sessiondialog/start", int64_t{2});
    // One pass is enough, because the failure is handled inside update(). The error of the device
    // read does not leave it as an exception but ends up in the dialog's message.
    EXPECT_NO_THROW(connected.session.update());
    EXPECT_FALSE(root.settingsFiles().started());
    EXPECT_EQ(root.values().getInt("/local/seshdialog/show"), 1);
    EXPECT_EQ(root.values().getInt("/local/sessiondialog/start"), -1);
    EXPECT_FALSE(root.values().getBool("/local/autostart"));
    EXPECT_NE(root.values().getString("/local/seshdialog/message").find("Value or Node not found"),
              std::string::npos)
        << root.values().getString("/local/seshdialog/message");
}

TEST(RootConnect, StartWithASettingsNameLoadsItsDeviceAndUIParts) {
    SimulatedDataServer server;
    ConnectedSession connected(server);
    RootSession& session = connected.session;
    session.writeSettingFile(
        "bench.xml",
        "<settings format=\"5\"><head><revision>38985</revision></head>"
        "<deviceSettings><nodes><node path=\"/dev1001/demods/0/rate\" type=\"double\">1234"
        "</node></nodes></deviceSettings>"
        "<uiSettings><trigcol>0</trigcol><streamingfileformat>1</streamingfileformat>"
        "</uiSettings></settings>");
    // The checks after this cover both parts of the file: the rate is read from the device
    // connection, trigcol and fileformat from the page's parameters. The file calls the latter
    // streamingfileformat, so the two names must stay matched.
    ASSERT_TRUE(connected.start(0, "bench"));
    EXPECT_DOUBLE_EQ(session.connection.getDouble(kRate), 1234.0);
    EXPECT_EQ(connected.root.values().getString("/local/loadedsettingsfname"), "bench");
    EXPECT_EQ(connected.root.values().getString("/local/settingsfile"), "bench");
    EXPECT_EQ(connected.root.values().getInt("/local/trigcol"), 0);
    EXPECT_EQ(connected.root.values().getInt("/local/fileformat"), 1);
    EXPECT_EQ(connected.root.values().getInt("/local/seshdialog/show"), 3);
}

// A session that ends saves its loaded settings as "last_session_" + name, which the session dialog of
// the next session lists; a session without loaded settings writes nothing.
TEST(RootConnect, EndOfSessionSavesTheLoadedSettingsAsLastSessionReadFromTheInstrument) {
    SimulatedDataServer server;
    ConnectedSession connected(server);
    RootSession& session = connected.session;
    connected.root.settingsFiles().autoSaveSettings();
    EXPECT_FALSE(std::filesystem::exists(session.settingFile("last_session_bench.xml")));

    session.writeSettingFile(
        "bench.xml", "<settings format=\"5\"><uiSettings><trigcol>0</trigcol></uiSettings></settings>");
    ASSERT_TRUE(connected.start(1, "bench"));
    // Neither this column setting nor the rate is in bench.xml. Finding both in the saved file
    // shows that it holds the state at the end of the session and is not a copy of the loaded
    // file.
    connected.root.values().set("/local/sigincol", int64_t{1});
    session.connection.setDouble(kRate, 2345.0);
    session.update();
    connected.root.settingsFiles().autoSaveSettings();
    const auto saved = session.settingFile("last_session_bench.xml");
    ASSERT_TRUE(std::filesystem::exists(saved));
    EXPECT_EQ(test::pythonXmlError(saved), "");
    ptree tree;
    // read_xml puts attributes under "<xmlattr>". The rate at /dev1001/demods/0/rate is looked up
    // below as nodes.demods.ch0.rate: the device is left out and channel 0 becomes "ch0", since an
    // XML element name cannot begin with a digit.
    boost::property_tree::read_xml(saved.string(), tree);
    EXPECT_EQ(tree.get<int>("settings.uiSettings.sigincol"), 1);
    EXPECT_EQ(tree.get<std::string>("settings.deviceSettings.<xmlattr>.deviceSerial", ""), "dev1001");
    // The values the instrument holds at the end, not only its header.
    EXPECT_DOUBLE_EQ(tree.get<double>("settings.deviceSettings.nodes.demods.ch0.rate", 0.0), 2345.0);
    const auto rows = scanSettingsFolder(session.properties.settingPath);
    ASSERT_TRUE(rows.has_value());
    // The folder also holds bench.xml, so the row is searched for by its stem, which has no
    // ".xml", and not expected at a fixed place.
    EXPECT_TRUE(std::any_of(rows->begin(), rows->end(),
                            [](const SettingsFileRow& row) { return row.stem == "last_session_bench"; }));
}

// A session started from its last-session file gets the instrument and the page back; the file stays, so
// that a session that ends before it saves again loses nothing.
TEST(RootConnect, LastSessionFileRestoresTheDeviceAndStays) {
    SimulatedDataServer server;
    ConnectedSession connected(server);
    RootSession& session = connected.session;
    session.writeSettingFile(
        "bench.xml", "<settings format=\"5\"><uiSettings><trigcol>0</trigcol></uiSettings></settings>");
    ASSERT_TRUE(connected.start(1, "bench"));
    session.connection.setDouble(kRate, 2345.0);
    connected.root.settingsFiles().autoSaveSettings();
    // Moves the device away from the saved value: the file has 2345, the device now 1000, so
    // reading 2345 after the start proves that the file was applied.
    session.connection.setDouble(kRate, 1000.0);

    // The first start left the dialog at 3. It is put back to 1, as when the dialog shows its
    // choice, before the next request.
    connected.root.values().set("/local/seshdialog/show", int64_t{1});
    ASSERT_TRUE(connected.start(0, "last_session_bench"));
    EXPECT_DOUBLE_EQ(session.connection.getDouble(kRate), 2345.0);
    EXPECT_EQ(connected.root.values().getInt("/local/trigcol"), 0);
    EXPECT_EQ(connected.root.values().getString("/local/loadedsettingsfname"), "last_session_bench");
    EXPECT_TRUE(std::filesystem::exists(session.settingFile("last_session_bench.xml")));

    // Without UI settings the session falls back to the default page.
    session.writeSettingFile("last_session_6.xml", "<settings format=\"5\"><nothing/></settings>");
    // The name recorded at the end is default_ui, the file that supplied the page, although
    // last_session_6 was the one requested.
    session.writeSettingFile("default_ui.xml", "<settings format=\"5\"><uiSettings/></settings>");
    connected.root.values().set("/local/seshdialog/show", int64_t{1});
    ASSERT_TRUE(connected.start(1, "last_session_6"));
    EXPECT_TRUE(std::filesystem::exists(session.settingFile("last_session_6.xml")));
    EXPECT_EQ(connected.root.values().getString("/local/loadedsettingsfname"), "default_ui");
}

TEST(RootConnect, SettingsSaveAndLoadRoundTripThroughTheDeviceSettingsModule) {
    SimulatedDataServer server;
    ConnectedSession connected(server);
    RootSession& session = connected.session;
    RootParameters& root = connected.root;
    ASSERT_TRUE(connected.start(2));
    session.connection.setDouble(kRate, 1000.0);
    root.values().set("/local/settingsfile", std::string("roundtrip"));
    root.values().set("/local/trigcol", int64_t{0});
    root.values().set("/local/settingssave", true);
    // The recorded name marks the end of the save, since a save that fails does not record it.
    // From then on the file can be read.
    ASSERT_TRUE(updatedUntil(
        session, [&] { return root.values().getString("/local/loadedsettingsfname") == "roundtrip"; }));
    EXPECT_EQ(root.values().getString("/local/settingssavetext"), "Save");
    const auto file = session.settingFile("roundtrip.xml");
    EXPECT_EQ(test::pythonXmlError(file), "");
    ptree tree;
    ptreeFromFile(file.string(), tree);
    EXPECT_EQ(tree.get<std::string>("settings.deviceSettings.<xmlattr>.deviceSerial"), "dev1001");
    EXPECT_TRUE(tree.get_child_optional("settings.uiSettings.preferences"));

    // Both values are changed after the save, the rate from 1000 to 50 and trigcol from 0 to 1, so
    // the load has to bring back each of them.
    session.connection.setDouble(kRate, 50.0);
    root.values().set("/local/trigcol", int64_t{1});
    root.values().set("/local/settingsload", true);
    // Waits for the button text and the device value together, because the text alone does not
    // show that the rate has reached the device.
    ASSERT_TRUE(updatedUntil(session, [&] {
        return root.values().getString("/local/settingsloadtext") == "Load" &&
               session.connection.getDouble(kRate) == 1000.0;
    }));
    EXPECT_EQ(root.values().getInt("/local/trigcol"), 0);
}

TEST(RootConnect, FailedSaveIsShownAndTheNameIsNotRecorded) {
    SimulatedDataServer server;
    ConnectedSession connected(server);
    RootSession& session = connected.session;
    RootParameters& root = connected.root;
    ASSERT_TRUE(connected.start(2));
    // A folder that is not empty in the place of the file: the write cannot complete.
    std::filesystem::create_directories(session.settingFile("blocked.xml") / "inside");
    root.values().set("/local/settingsfile", std::string("blocked"));
    root.values().set("/local/settingssave", true);
    ASSERT_TRUE(
        updatedUntil(session, [&] { return root.values().getString("/local/settingssavetext") == "Save"; }));
    EXPECT_EQ(root.values().getString("/local/msgdialog/title"), "Error");
    EXPECT_NE(root.values().getString("/local/loadedsettingsfname"), "blocked");
    // The path itself does exist, as a folder, so a plain exists() would be true here. What must
    // not appear is a regular file.
    EXPECT_FALSE(std::filesystem::is_regular_file(session.settingFile("blocked.xml")));
}

// Loading a file that is not there tells the page so, whichever parts are chosen.
TEST(RootConnect, LoadOfAMissingSettingsFileShowsWhy) {
    SimulatedDataServer server;
    ConnectedSession connected(server);
    RootSession& session = connected.session;
    RootParameters& root = connected.root;
    ASSERT_TRUE(connected.start(2));
    const std::string missingText =
        "Settings file " + session.settingFile("nosuch.xml").string() + " does not exist.";
    // With the device part chosen or with the UI part alone, the same message has to appear.
    for (const bool device : {true, false}) {
        SCOPED_TRACE(device ? "device and UI" : "UI only");
        // Clears the message of the round before. Otherwise the second round would find the
        // expected text at once, without its own load having failed.
        root.values().showMessage("", "");
        root.values().set("/local/settingsfile", std::string("nosuch"));
        root.values().set("/local/settingsdevice", device);
        root.values().set("/local/settingsui", true);
        // Lets the name and the chosen parts take effect before the load is requested.
        session.update();
        root.values().set("/local/settingsload", true);
        ASSERT_TRUE(updatedUntil(session, [&] {
            return root.values().getString("/local/msgdialog/text") == missingText;
        })) << root.values().getString("/local/msgdialog/text");
        EXPECT_EQ(root.values().getString("/local/msgdialog/title"), "Error");
        // The message may be there before the button text is back, so the text gets a wait of its
        // own.
        EXPECT_TRUE(updatedUntil(session, [&] {
            return root.values().getString("/local/settingsloadtext") == "Load";
        }));
        EXPECT_NE(root.values().getString("/local/loadedsettingsfname"), "nosuch");
    }
}

TEST(RootConnect, RecordedNodesOfALayoutFollowTheDevice) {
    SimulatedDataServer first;
    ConnectedSession saving(first);
    ASSERT_TRUE(saving.start(2));
    saving.root.values().set("/local/streamingnodes",
                             std::string("/dev1001/demods/0/sample,,/dev1001/demods/1/sample"));
    saving.session.update();
    // The empty entry between the two commas is dropped from the recorded paths, though it stays
    // in the text of the parameter.
    EXPECT_EQ(saving.root.recording().getPaths(),
              (std::vector<std::string>{"/dev1001/demods/0/sample", "/dev1001/demods/1/sample"}));
    ptree layout;
    // In the layout the serial is replaced by a placeholder: /dev1001/demods/0/sample becomes
    // /${dev}/demods/0/sample. The double comma is saved as it stands.
    saving.root.settingsFiles().saveLayout(layout);
    saving.root.values().set("/local/streamingnodes", std::string(""));
    saving.session.update();
    EXPECT_TRUE(saving.root.recording().getPaths().empty());
    EXPECT_EQ(layout.get<std::string>("streamingNodes"), "/${dev}/demods/0/sample,,/${dev}/demods/1/sample");
    layout.put("streamingNodes", layout.get<std::string>("streamingNodes") + ",/${dev}/nothing/here");

    // A device with another serial, so the placeholder has to become dev2002. Of the four entries
    // in the layout two remain: the empty one and /dev2002/nothing/here, which the device does not
    // have, are left out.
    SimulatedDataServer second({"--device", "KX2LI@dev2002"});
    ConnectedSession loading(second, "dev2002");
    ASSERT_TRUE(loading.start(2));
    loading.root.settingsFiles().loadLayout(layout, 5);
    loading.session.update();
    EXPECT_EQ(loading.root.values().getString("/local/streamingnodes"),
              "/dev2002/demods/0/sample,/dev2002/demods/1/sample");

    // A layout with a value that does not read changes nothing.
    layout.put("trigcol", "x");
    loading.root.values().set("/local/trigcol", int64_t{0});
    // The unreadable value does not come out of this call as an exception, and trigcol keeps the 0
    // set just before.
    loading.root.settingsFiles().loadLayout(layout, 5);
    EXPECT_EQ(loading.root.values().getInt("/local/trigcol"), 0);
}

TEST(RootConnect, PolledDataGoToTheSaveEngineOnceItExists) {
    // Makes a new tree for each use, because feeding the save engine takes chunks out of the tree
    // it is given.
    const auto pollTree = [] {
        DAQNodeTree tree;
        tree["/dev1001/demods/0/sample"] = qoNodePtr(new qoData<CoreDouble>(1, CoreDouble{5, 1.0}));
        tree["/dev1001/demods/0/sample"]->addChunks(1);
        return tree;
    };
    std::vector<StreamingTransition> transitions;
    {
        // This session never connects, and the save engine is made on connecting, so there is
        // nothing to take the data.
        RootSession alone;
        RootParameters& root = alone.start();
        DAQNodeTree poll = pollTree();
        DAQNodeTree recycle;
        // A return of 0 means that nothing was handed on. Even so, one chunk moves to recycle and
        // one stays in poll, so unclaimed data do not pile up.
        EXPECT_EQ(root.recording().feedSaveEngine(poll, transitions, 1, recycle), 0u);
        // Nobody takes them: the chunks are not held.
        EXPECT_EQ(poll.firstChunkCount(), 1u);
        EXPECT_EQ(recycle.firstChunkCount(), 1u);
    }
    SimulatedDataServer server;
    ConnectedSession connected(server);
    ASSERT_TRUE(connected.start(2));
    // Besides an existing engine, the path has to be among the recorded nodes, and the pass after
    // this makes the recording take it over.
    connected.root.values().set("/local/streamingnodes", std::string("/dev1001/demods/0/sample"));
    connected.session.update();
    DAQNodeTree poll = pollTree();
    DAQNodeTree recycle;
    // The same data now count as 1 handed on, and poll is again left with one chunk, as it was
    // without an engine.
    EXPECT_EQ(connected.root.recording().feedSaveEngine(poll, transitions, 1, recycle), 1u);
    EXPECT_EQ(poll.firstChunkCount(), 1u);
}

TEST(RootConnect, MemoryGuardStopsOnlyABehindRecordingOfAnRQInstrument) {
    SimulatedDataServer server({"--device", "RQIA@dev3003"});
    ConnectedSession connected(server, "dev3003");
    ASSERT_TRUE(connected.start(2));
    RootParameters& root = connected.root;
    // Recording has to be running first, since the cases that must not stop it expect streaming()
    // to stay true.
    root.values().set("/local/streaming", true);
    connected.session.update();
    // Both conditions are needed: a load of 99 with 1 queued does not stop the recording, and
    // neither does a load of exactly 85 with 5 queued. With 2 queued and 85.5 it stops. That case
    // has to stay last, because nothing in the loop starts the recording again.
    const struct {
        uint64_t queued;
        float load;
        bool stops;
    } cases[] = {{1, 99.0F, false}, {5, 85.0F, false}, {5, 0.0F, false}, {2, 85.5F, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.queued) + " " + std::to_string(c.load));
        root.recording().stopRecordingOnLowMemory(c.queued, c.load);
        EXPECT_EQ(root.recording().streaming(), !c.stops);
    }
    EXPECT_EQ(root.values().getString("/local/msgdialog/title"), "Recording Error");
}

}  // namespace
}  // namespace kelvor
