/*
 * Tests recording from two sides: the table paths that choose format, nodes and on or off, and the
 * hand-over of polled data to the save engine through feedSaveEngine(). What the recording has to
 * report comes back through the table, as the streaming switch going off or as a message dialog.
 * Tests that write files use a session connected to a simulated server with its save engine
 * started; the others need just a plain session. Writing does not finish within the hand-over, so
 * those tests wait for the outcome with a time limit.
 */
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <chrono>
#include <fstream>
#include <set>
#include <stdexcept>
#include <thread>

#include "model/Device.hpp"
#include "node/Data.hpp"
#include "node/NodeTree.hpp"
#include "session/ModuleAccessorBase.hpp"
#include "session/RootParameters.hpp"
#include "session/RootSessionFixture.hpp"
#include "support/SimulatedDataServer.hpp"

namespace kelvor {
namespace {

using test::RootSession;
using test::SimulatedDataServer;

// A session on the simulator, connected, with its save engine started.
struct RecordingSession {
    // The body runs after all members below are initialised, so it can already use the session and
    // its root. The server must be connected before the engine is looked up and started, and
    // throwing on a null engine keeps the tests from using an empty pointer.
    RecordingSession() {
        session.update();
        root.connection().connectServer();
        engine = session.modules.find("/module/mainframe/saveEngine");
        if (!engine) {
            throw std::runtime_error("the session has no save engine");
        }
        engine->start();
    }

    // The order of these members matters: the session needs the server's port, root comes from
    // starting the session, and values comes from root. Destruction runs the other way, so the
    // server outlives the session that talks to it.
    SimulatedDataServer server;
    RootSession session{server.port()};
    RootParameters& root{session.start()};
    RootParameterTable& values{root.values()};
    std::shared_ptr<ModuleAccessorBase> engine;
};

// Ten samples 10 ticks apart from `from` on, less those `missing`.
DAQNodeTree oneDemodChunk(uint64_t from, const std::set<uint64_t>& missing = {}) {
    DAQNodeTree tree;
    auto node = boost::make_shared<qoData<qoDemodSample>>(1);
    // The chunk has to exist before the loop, which appends to chunks.back().
    node->addChunks(1);
    // From 0 the stamps are 0, 10 and so on to 90, and from 100 they are 100 to 190, so chunks
    // whose starts lie 100 apart join without a gap. The entries in `missing` are time stamps, not
    // positions: {50, 60} leaves 40 followed by 70.
    for (uint64_t t = from; t < from + 100; t += 10) {
        if (missing.count(t) > 0) {
            continue;
        }
        qoDemodSample sample;
        sample.timestamp = t;
        node->chunks.back()->data.push_back(sample);
    }
    tree["/dev1001/demods/0/sample"] = node;
    return tree;
}

// Both failures have to end alike: switch off, a dialog naming the cause, and no bytes counted as
// saved.
TEST(RootRecording, AFailedWriteSwitchesRecordingOffWithAMessage) {
    struct Case {
        const char* what;
        bool blockedFolder;
        int32_t fileFormat;
        const char* told;
    };
    // A file where the recording folder should go refuses every write, also to root; a format no writer
    // knows writes nothing.
    const Case cases[] = {
        {"a folder that cannot be made", true, 0, "blocked"},
        {"a format no writer knows", false, 9, "Invalid file format number: 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingSession recording;
        // The names bind by position to the members of RecordingSession, so a member added or
        // moved there must be followed here.
        auto& [server, session, root, values, engine] = recording;
        values.set("/local/streaming", true);
        session.update();

        const std::string folder = (session.folder.path() / (c.blockedFolder ? "blocked" : "recordings")).string();
        if (c.blockedFolder) {
            std::ofstream(folder) << "not a folder";
        }
        DAQNodeTree recycled;
        // The failure shows some turns after the data is handed over, so the loop feeds until the
        // switch goes off. The deadline turns a switch that stays on into a failed expectation
        // instead of an endless loop.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (uint64_t turn = 0; values.getBool("/local/streaming") && std::chrono::steady_clock::now() < end;
             ++turn) {
            DAQNodeTree polled = oneDemodChunk(turn * 100);
            // The format is put straight into the transition, because the table path would refuse
            // 9 before it got as far as the writer.
            std::vector<StreamingTransition> batch{{0, true, true, c.fileFormat, ";", "", folder}};
            root.recording().feedSaveEngine(polled, batch, 1, recycled);
            session.update();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_FALSE(values.getBool("/local/streaming"));
        EXPECT_EQ(values.getString("/local/msgdialog/title"), "Recording Error");
        EXPECT_NE(values.getString("/local/msgdialog/text").find(c.told), std::string::npos)
            << values.getString("/local/msgdialog/text");
        DAQNodeTree saved;
        engine->get("/module/mainframe/saveEngine/savedbytes", saved);
        // Checked with ASSERT because the next line dereferences begin(), which an empty tree does
        // not allow.
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(static_cast<qoData<CoreInteger>&>(*saved.begin()->second).getLastValue().value, 0);
        engine->stop();
    }
}

// With 50 and 60 left out, the first chunk jumps from 40 to 70, which gives the "2 samples missing
// between time stamps 40 and 70" of the message. The case without a gap must raise no such
// warning.
TEST(RootRecording, GapsInTheRecordedStreamAreToldOnceTheRecordingIsWritten) {
    const struct {
        const char* what;
        std::set<uint64_t> missing;
        const char* told;
    } cases[] = {
        {"a gap",
         {50, 60},
         "The recording stream_000 has a gap where samples did not reach the web server: "
         "/dev1001/demods/0/sample: 2 samples missing between time stamps 40 and 70. The files mark each "
         "gap."},
        {"no gap", {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingSession recording;
        auto& [server, session, root, values, engine] = recording;
        const std::string folder = (session.folder.path() / "recordings").string();
        DAQNodeTree recycled;
        // A structured binding cannot be captured by a lambda in C++17, hence the capture that
        // makes a new reference called root. The tree is taken by value, so that a temporary chunk
        // becomes a variable feedSaveEngine() can work on.
        const auto handOver = [&, &root = root](DAQNodeTree polled, StreamingTransition transition) {
            std::vector<StreamingTransition> batch{transition};
            root.recording().feedSaveEngine(polled, batch, 1, recycled);
        };
        values.set("/local/streamingnodes", std::string("/dev1001/demods/0/sample"));
        values.set("/local/streaming", true);
        session.update();
        handOver(oneDemodChunk(0, c.missing), {0, true, false, 1, ";", "", folder});
        values.set("/local/streaming", false);
        session.update();
        // The recording's end comes with the next hand-over, after the switch.
        root.recording().showRecordingGaps();
        // The second chunk carries on at 100, right after 90, and so adds no gap of its own. Its
        // transition, with the first flag now false, is what ends the recording at 200.
        handOver(oneDemodChunk(100), {200, false, false, 1, ";", "", folder});
        ASSERT_TRUE(root.recording().waitUntilWritten(std::chrono::seconds(20)));
        // The earlier call came before the end had been handed over. It must not have used up the
        // report, which is due now that everything is written.
        root.recording().showRecordingGaps();
        if (c.told != nullptr) {
            EXPECT_EQ(values.getString("/local/msgdialog/title"), "Recording Warning");
            EXPECT_EQ(values.getString("/local/msgdialog/text"), c.told);
        } else {
            EXPECT_NE(values.getString("/local/msgdialog/title"), "Recording Warning");
        }
        engine->stop();
    }
}

// A refused format leaves the one in force unchanged and puts it back in the table. The values -1
// and 3 lie just outside the valid range of 0 to 2.
TEST(RootRecording, AFileFormatNoWriterKnowsIsRefusedWithAMessage) {
    RootSession session;
    RootParameters& root = session.start();
    RootParameterTable& values = root.values();
    values.set("/local/fileformat", int64_t{1});
    session.update();
    for (const int64_t format : {int64_t{9}, int64_t{-1}, int64_t{3}}) {
        SCOPED_TRACE(format);
        values.set("/local/fileformat", format);
        session.update();
        EXPECT_EQ(values.getInt("/local/fileformat"), 1) << "the format in force is shown again";
        EXPECT_EQ(values.getString("/local/msgdialog/title"), "Error");
        EXPECT_EQ(values.getString("/local/msgdialog/text"),
                  "Unknown recording file format " + std::to_string(format) + ": choose MAT (0), CSV (1) or ZView (2).");
    }
    // A valid format is still accepted after the refusals.
    values.set("/local/fileformat", int64_t{2});
    session.update();
    EXPECT_EQ(values.getInt("/local/fileformat"), 2);
}

// Of the three chosen nodes the ZView format writes just the impedance one, so the message lists
// the other two, joined by a comma and a blank. The same demodulator node raises no warning in
// CSV, format 1.
TEST(RootRecording, AZViewRecordingTellsWhichChosenNodesItLeavesOut) {
    const struct {
        int64_t format;
        const char* nodes;
        const char* leftOut;
    } cases[] = {
        {2, "/dev1001/demods/0/sample,/dev1001/imps/0/sample,/dev1001/auxins/0/sample",
         "/dev1001/demods/0/sample, /dev1001/auxins/0/sample will not be written"},
        {2, "/dev1001/imps/0/sample", nullptr},
        {1, "/dev1001/demods/0/sample", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nodes);
        RootSession session;
        RootParameterTable& values = session.start().values();
        // Format and nodes are in place before the switch, because the warning is worked out when
        // recording is turned on.
        values.set("/local/fileformat", c.format);
        values.set("/local/streamingnodes", std::string(c.nodes));
        session.update();
        values.set("/local/streaming", true);
        session.update();
        if (c.leftOut != nullptr) {
            EXPECT_EQ(values.getString("/local/msgdialog/title"), "Recording Warning");
            EXPECT_NE(values.getString("/local/msgdialog/text").find(c.leftOut), std::string::npos)
                << values.getString("/local/msgdialog/text");
        } else {
            EXPECT_EQ(values.getString("/local/msgdialog/title"), "");
        }
    }
}

TEST(RootRecording, TheChosenNodesAreTheNonEmptyPiecesBetweenCommas) {
    struct Case {
        const char* text;
        std::vector<std::string> nodes;
    };
    const std::string a = "/dev1001/demods/0/sample";
    const std::string b = "/dev1001/demods/1/sample";
    RootSession session;
    RootParameters& root = session.start();
    session.update();
    // Doubled, leading and trailing commas produce empty pieces, which are dropped, and a lone
    // comma gives no node at all. The comparison also holds the nodes to the order in which they
    // were written.
    for (const Case& c : {Case{"/dev1001/demods/0/sample,,/dev1001/demods/1/sample", {a, b}},
                          Case{",/dev1001/demods/0/sample,/dev1001/demods/1/sample,", {a, b}},
                          Case{",", {}}, Case{"/dev1001/demods/1/sample", {b}}, Case{"", {}}}) {
        SCOPED_TRACE(c.text);
        root.values().set("/local/streamingnodes", std::string(c.text));
        session.update();
        EXPECT_EQ(root.recording().getPaths(), c.nodes);
    }
}

// The update thread reads the switch at every turn: it must see each write as the table holds it.
TEST(RootRecording, TheSwitchReadsAsTheTableHoldsIt) {
    RootSession session;
    RootParameters& root = session.start();
    // Each direction is taken twice, so a switch that sticks after its first change would be
    // caught.
    for (const bool on : {true, false, true, false}) {
        SCOPED_TRACE(on);
        root.values().set("/local/streaming", on);
        session.update();
        EXPECT_EQ(root.recording().streaming(), on);
        EXPECT_EQ(root.recording().streaming(), root.values().getBool("/local/streaming"));
    }
}

TEST(RootRecording, TheMemoryGuardStopsABehindRecordingOfEveryFamily) {
    RootSession session;
    RootParameters& root = session.start();
    RootParameterTable& values = root.values();
    // Makes sure that the device is not of the rq family; otherwise the test could not show that
    // the guard works outside it.
    ASSERT_FALSE(session.device.isFamily(device_family::rq));
    values.set("/local/streaming", true);
    session.update();
    root.recording().stopRecordingOnLowMemory(2, 90.0F);
    // Read without another update(): the guard itself must have turned the switch off by the time
    // it returns.
    EXPECT_FALSE(root.recording().streaming());
    EXPECT_EQ(values.getString("/local/msgdialog/title"), "Recording Error");
}

}  // namespace
}  // namespace kelvor
