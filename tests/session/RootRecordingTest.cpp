#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <chrono>
#include <fstream>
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

DAQNodeTree oneDemodChunk(uint64_t from) {
    DAQNodeTree tree;
    auto node = boost::make_shared<qoData<qoDemodSample>>(1);
    node->addChunks(1);
    for (uint64_t t = from; t < from + 100; t += 10) {
        qoDemodSample sample;
        sample.timestamp = t;
        node->chunks.back()->data.push_back(sample);
    }
    tree["/dev1001/demods/0/sample"] = node;
    return tree;
}

TEST(RootRecording, AFailedWriteSwitchesRecordingOffWithAMessage) {
    SimulatedDataServer server;
    RootSession session(server.port());
    RootParameters& root = session.start();
    RootParameterTable& values = root.values();
    session.update();
    root.connection().connectServer();
    const auto engine = session.modules.find("/module/mainframe/saveEngine");
    ASSERT_NE(engine, nullptr);
    engine->start();
    values.set("/local/streaming", true);
    session.update();

    // A file where the recording folder should go refuses every write, also to root.
    const std::string blocked = (session.folder.path() / "blocked").string();
    std::ofstream(blocked) << "not a folder";
    DAQNodeTree recycled;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (uint64_t turn = 0; values.getBool("/local/streaming") && std::chrono::steady_clock::now() < end;
         ++turn) {
        DAQNodeTree polled = oneDemodChunk(turn * 100);
        std::vector<StreamingTransition> batch{{0, true, true, 0, ";", "", blocked}};
        root.recording().feedSaveEngine(polled, batch, 1, recycled);
        session.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(values.getBool("/local/streaming"));
    EXPECT_EQ(values.getString("/local/msgdialog/title"), "Recording Error");
    EXPECT_NE(values.getString("/local/msgdialog/text").find("blocked"), std::string::npos)
        << values.getString("/local/msgdialog/text");
    DAQNodeTree saved;
    engine->get("/module/mainframe/saveEngine/savedbytes", saved);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(static_cast<qoData<CoreInteger>&>(*saved.begin()->second).getLastValue().value, 0);
    engine->stop();
}

TEST(RootRecording, TheMemoryGuardStopsABehindRecordingOfEveryFamily) {
    RootSession session;
    RootParameters& root = session.start();
    RootParameterTable& values = root.values();
    ASSERT_FALSE(session.device.isFamily(device_family::rq));
    values.set("/local/streaming", true);
    session.update();
    root.recording().stopRecordingOnLowMemory(2, 90.0F);
    EXPECT_FALSE(root.recording().streaming());
    EXPECT_EQ(values.getString("/local/msgdialog/title"), "Recording Error");
}

}  // namespace
}  // namespace kelvor
