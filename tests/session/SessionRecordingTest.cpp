// A recording as a browser session makes it: the simulator streams two demodulators, the session's
// buffer hands its data and streaming switches to the save engine, and another program reads the files.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>

#include "base/Clock.hpp"
#include "base/TempFolder.hpp"
#include "daq/DAQConnection.hpp"
#include "model/SessionContext.hpp"
#include "module/SaveEngine.hpp"
#include "session/SessionBuffer.hpp"
#include "support/CheckoutPaths.hpp"
#include "support/SimulatedDataServer.hpp"

namespace kelvor {
namespace {

using test::SimulatedDataServer;

constexpr const char* kDemodA = "/dev1001/demods/0/sample";
constexpr const char* kDemodB = "/dev1001/demods/1/sample";

// Passes the buffer's hand-overs on to a real save engine, which it refers to but does not own, so
// the engine must outlive it.
class EngineStep : public SaveStep {
public:
    explicit EngineStep(SaveEngine& engine) : engine_(engine) {}
    uint64_t feedSaveEngine(DAQNodeTree& pollTree, std::vector<StreamingTransition>& transitions,
                            uint64_t count, DAQNodeTree& recycleTree) override {
        // Set before each queueing, so a changed `nodes` takes effect with the next hand-over.
        engine_.setStreamingNodes(nodes);
        return static_cast<uint64_t>(engine_.queueData(pollTree, transitions, count, recycleTree));
    }
    // Left empty, so low memory never cuts a recording short here.
    void stopRecordingOnLowMemory(uint64_t, float) override {}

    std::vector<std::string> nodes;

private:
    SaveEngine& engine_;
};

TEST(SessionRecording, RecordingsLandInNumberedFoldersThatOtherProgramsRead) {
    SimulatedDataServer server;
    test::TempFolder folder;
    DAQConnection connection("127.0.0.1", server.port(), static_cast<QOAPIVersion_enum>(5));
    connection.connect();
    constexpr double kDemodRate = 2000.0;
    for (const char* demod : {"/dev1001/demods/0", "/dev1001/demods/1"}) {
        connection.setInt(std::string(demod) + "/enable", 1);
        connection.setDouble(std::string(demod) + "/rate", kDemodRate);
    }
    // The rate is read back so that the expected spacing follows what the server reports, not what
    // was requested. With a time base of 1 µs and 2000 Hz, a sample would span 1 / (0.000001 *
    // 2000) = 500 ticks.
    const double rate = connection.getDouble("/dev1001/demods/0/rate");
    const double ticksPerSample = 1.0 / (connection.getTimeBase(kDemodA) * rate);
    connection.subscribe(kDemodA);
    connection.subscribe(kDemodB);

    SaveEngine engine(nullptr, {"127.0.0.1", server.port(), 5}, {folder.path().string(), "session"});
    engine.start();
    EngineStep step(engine);
    SessionSaveSettings settings(0);
    // With one second per buffer, a recording of 3.2 s spans several hand-overs, so its files are
    // put together from more than one.
    settings.setBufferSeconds(1);
    settings.csvDelimiter = ";";
    settings.streamingDrive = folder.path().string();
    SessionBuffer buffer(settings);
    DAQNodeTree intake;
    const auto run = [&](std::chrono::milliseconds length, bool streaming) {
        const auto end = std::chrono::steady_clock::now() + length;
        while (std::chrono::steady_clock::now() < end) {
            // Taken before the poll, so a streaming switch is stamped with the time of the data
            // already received, not of the data about to arrive.
            const uint64_t dataTimeStamp = connection.lastTimestamp();
            connection.poll(0.02, 100, intake, 0, 1);
            if (buffer.updateStreamingState(streaming, dataTimeStamp, nanosecondsSinceEpoch(Clock().now()))) {
                engine.execute();
            }
            // The check comes before `takeOver`, so what this turn polled stays out of the
            // hand-over and belongs to the next one. No client fetch is ever reported, and
            // streaming data must be handed over all the same.
            buffer.checkBuffer(connection.lastPollTime(), streaming, step, 0.0F);
            buffer.takeOver(intake, streaming);
        }
    };
    run(std::chrono::milliseconds(1500), false);
    const struct {
        std::vector<std::string> nodes;
        int32_t format;
    } recordings[] = {{{kDemodA}, 0}, {{kDemodA, kDemodB}, 0}, {{kDemodB}, 1}};
    for (const auto& recording : recordings) {
        step.nodes = recording.nodes;
        settings.fileFormat = recording.format;
        run(std::chrono::milliseconds(3200), true);
        // The pause is longer than one buffer, so the switch-off record is handed over before the
        // next recording changes the nodes and the format.
        run(std::chrono::milliseconds(1500), false);
    }
    run(std::chrono::milliseconds(1500), false);
    // Stopped before the script runs, so that it does not read beside a working engine.
    engine.stop();

    const std::filesystem::path data = folder.path() / "session";
    // Output and errors both go into check.txt, which becomes the failure message if the script
    // returns anything but zero.
    const std::string command = "/usr/bin/python3 " + test::sourceDir().string() +
                                "/tests/session/check_recording.py '" + data.string() + "' " +
                                std::to_string(ticksPerSample) + " > '" +
                                (folder.path() / "check.txt").string() + "' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream report(folder.path() / "check.txt");
    const std::string text((std::istreambuf_iterator<char>(report)), std::istreambuf_iterator<char>());
    EXPECT_EQ(status, 0) << text;
    std::cout << text;
}

}  // namespace
}  // namespace kelvor
