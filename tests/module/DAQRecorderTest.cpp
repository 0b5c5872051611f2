/*
 * Drives a DAQRecorder against a simulated data server and checks the segments it records, the
 * settings it corrects or refuses and the files it saves. A typical test scripts an input of the
 * simulator over the fixture's own connection, writes parameters under trigger/, subscribes,
 * executes, waits for finished() and reads the results into a node tree. The module works through
 * its writes on its own thread, so their effects are polled with eventually(). Where expected data
 * depends on the live signal, RawStream records the same demodulator beside the module and Python
 * scripts compute the reference from it.
 */
#include "module/DAQRecorder.hpp"
#include "support/CheckoutPaths.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <set>

#include "base/TempFolder.hpp"
#include "client/LittleEndian.hpp"
#include "client/QOAPIException.hpp"
#include "client/QOEvent.hpp"
#include "client/SessionFraming.hpp"
#include "daq/DAQConnection.hpp"
#include "module/ModuleTestServer.hpp"
#include "module/SaveNameCases.hpp"
#include "module/TriggerLimits.hpp"
#include "node/ChunkHeader.hpp"
#include "node/Data.hpp"
#include "node/NodeTree.hpp"
#include "support/SimulatedDataServer.hpp"

namespace kelvor {
namespace {

using test::eventually;

constexpr const char* kDemod = "/dev1001/demods/0/sample";
constexpr const char* kTrigIn1Frequency = "/dev1001/triggers/in/0/sim/frequency";
constexpr const char* kAuxOffset = "/dev1001/auxouts/0/offset";
// Ticks per second of the time stamps, so 1 ms is 210000 ticks. Spans in seconds are multiplied by
// it before they are compared with time stamps.
constexpr double kClock = 210e6;

int64_t intParam(DAQRecorder& module, const std::string& name) {
    return test::moduleParameter<CoreInteger>(module, "trigger/" + name);
}
double doubleParam(DAQRecorder& module, const std::string& name) {
    return test::moduleParameter<CoreDouble>(module, "trigger/" + name);
}
std::string textParam(DAQRecorder& module, const std::string& name) {
    return test::moduleParameter<std::string>(module, "trigger/" + name);
}

// Null when the chunk carries no extra header or one of another kind. The chunk keeps ownership,
// so the pointer must not be used after the tree it was read into is gone.
const ChunkHeaderSWTrigger* headerOf(const qoDataChunk<qoDemodSample>& chunk) {
    return dynamic_cast<const ChunkHeaderSWTrigger*>(chunk.extraHeader.get());
}

// The demodulator stream as a client of its own receives it, beside the module.
class RawStream {
public:
    explicit RawStream(uint16_t port) : connection_("127.0.0.1", port, QO_API_LEVEL_5) {
        connection_.connect();
        connection_.subscribe(kDemod);
    }
    // Collects for at least the given span; the clock is looked at between polls, so it can run
    // slightly longer. Tests also use it as their waiting time, because samples grows only while
    // this runs.
    void pollFor(std::chrono::milliseconds span) {
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            connection_.pollEvent(event_.get(), 10);
            // The next poll reuses the event object, so its samples are copied out here. Events of
            // other types and events with a count of 0 are passed over.
            if (event_->valueType == QO_VALUE_TYPE_DEMOD_SAMPLE && event_->count != 0) {
                const auto* first = reinterpret_cast<const qoDemodSample*>(event_->data);
                samples.insert(samples.end(), first, first + event_->count);
            }
        }
    }
    // The raw sample of this time stamp, or null.
    const qoDemodSample* at(uint64_t t) const {
        // The binary search needs samples in ascending time order, which holds as long as the
        // stream delivers them so, since pollFor only appends. The pointer returned leads into the
        // vector, and a later pollFor can leave it dangling.
        const auto found = std::lower_bound(samples.begin(), samples.end(), t,
                                            [](const qoDemodSample& s, uint64_t time) { return s.timestamp < time; });
        return found != samples.end() && found->timestamp == t ? &*found : nullptr;
    }

    std::vector<qoDemodSample> samples;

private:
    DAQConnection connection_;
    std::unique_ptr<QOEvent> event_ = std::make_unique<QOEvent>();
};

// One module on a simulator of this suite's own, so that the scripted inputs reach no other test.
class TriggerModule : public ::testing::Test {
protected:
    // The server has to exist before the first fixture is built, because the constructor asks it
    // for its port. gtest calls this once for the suite and the teardown after the last test.
    static void SetUpTestSuite() { server_ = new test::SimulatedDataServer(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    TriggerModule()
        : module(nullptr, {"127.0.0.1", server_->port(), 5}, {folder.path().string(), ""}),
          instrument("127.0.0.1", server_->port(), QO_API_LEVEL_5) {
        // The server outlives the single test, so a square wave or an offset left by the previous
        // one is put back to 0 before the module starts. The connection must be up before the
        // first write.
        instrument.connect();
        instrument.setDouble(kTrigIn1Frequency, 0.0);
        instrument.setDouble(kAuxOffset, 0.0);
        module.start();
    }

    // Callers write integers as int64_t{...}: a plain int converts equally well to int64_t and to
    // double, so the call would be ambiguous.
    void set(const std::string& name, int64_t value) { module.set("trigger/" + name, value); }
    void set(const std::string& name, double value) { module.set("trigger/" + name, value); }
    void set(const std::string& name, const char* value) { module.set("trigger/" + name, std::string(value)); }

    // Hardware trigger on trigin1's rising edges, a square wave of `frequency` Hz.
    void useTrigIn1(double frequency) {
        set("0/triggernode", "/dev1001/demods/0/sample.TrigIn1");
        set("0/type", int64_t{6});
        set("0/edge", int64_t{1});
        set("0/holdoff/time", 0.0);
        instrument.setDouble(kTrigIn1Frequency, frequency);
    }

    // The node must already be in the tree, since it is dereferenced straight away. A node of
    // another type throws std::bad_cast, and the reference lives only as long as the tree.
    qoData<qoDemodSample>& demodOf(DAQNodeTree& tree) {
        return dynamic_cast<qoData<qoDemodSample>&>(*tree[kDemod]);
    }

    // The file as scipy reads it (see check_trigger_file.py).
    std::string checkFile(const std::string& expectation) const {
        return "/usr/bin/python3 " + test::sourceDir().string() + "/tests/module/check_trigger_file.py " +
               folder.path().string() + " " + expectation;
    }

    std::size_t matFiles() const {
        std::size_t files = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) {
            files += entry.path().extension() == ".mat" ? 1 : 0;
        }
        return files;
    }

    static test::SimulatedDataServer* server_;
    // Declared ahead of the module because members are built in this order and the module's
    // constructor takes the folder's path. At destruction the module goes first, then the folder
    // it writes to.
    test::TempFolder folder;
    DAQRecorder module;
    DAQConnection instrument;
};

test::SimulatedDataServer* TriggerModule::server_ = nullptr;

TEST_F(TriggerModule, TransferCorrectsSettingsAndWritesThemBack) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, double>> doubles;
        std::vector<std::pair<const char*, int64_t>> ints;
        std::vector<std::pair<const char*, double>> expected;
        // The parameters whose correction is told, and words of the first reason.
        std::set<std::string> told;
        const char* reason;
    };
    // The rows run on one module and build on each other, so their order matters. The second row
    // leaves a buffer of 2 s, which the next two rely on: a delay of 1.5 s with a duration of 1 s
    // would end at 2.5 s, so the delay drops to 1 s, and a duration of 3 s is cut to 2 s. In the
    // row with too many cells the columns stay and the rows give way, to 1048 x 1000 = 1048000
    // cells.
    const Case cases[] = {
        {"buffer below 50 ms", {{"buffersize", 0.01}}, {}, {{"buffersize", 0.05}}, {"/buffersize"}, "0.01 s"},
        {"delay before the buffer", {{"buffersize", 2.0}, {"0/delay", -5.0}}, {}, {{"0/delay", -2.0}},
         {"/0/delay"}, "using -2 s"},
        {"window past the buffer",
         {{"0/delay", 1.5}, {"0/duration", 1.0}},
         {},
         {{"0/delay", 1.0}, {"0/duration", 1.0}},
         {"/0/delay"},
         "using delay 1 s and duration 1 s"},
        {"window longer than the buffer",
         {{"0/delay", 0.0}, {"0/duration", 3.0}},
         {},
         {{"0/delay", 0.0}, {"0/duration", 2.0}},
         {"/0/duration"},
         "buffer of 2 s"},
        {"window of no length", {{"0/duration", 0.0}}, {}, {{"0/duration", 0.01}}, {"/0/duration"}, "not positive"},
        {"no repetitions", {}, {{"0/grid/repetitions", 0}}, {{"0/grid/repetitions", 1}}, {"/0/grid/repetitions"},
         "repetitions 0 is below 1"},
        {"no rows nor columns", {}, {{"0/grid/rows", 0}, {"0/grid/cols", -3}}, {{"0/grid/rows", 1}, {"0/grid/cols", 1}},
         {"/0/grid/rows", "/0/grid/cols"}, "below 1"},
        {"too many cells",
         {},
         {{"0/grid/rows", 100000}, {"0/grid/cols", 1000}},
         {{"0/grid/rows", 1048}, {"0/grid/cols", 1000}},
         {"/0/grid/rows"},
         "cut to 1048 x 1000"},
        {"forced trigger request", {}, {{"forcetrigger", 1}}, {{"forcetrigger", 0}}, {}, ""},
        {"no trigger to count", {}, {{"0/count", -3}}, {{"0/count", 1}}, {"/0/count"}, "Trigger count -3"},
        {"a buffer longer than memory holds", {{"buffersize", 1e5}}, {}, {{"buffersize", kMaxTriggerBufferSeconds}},
         {"/buffersize"}, "using 60 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [name, value] : c.doubles) {
            set(name, value);
        }
        for (const auto& [name, value] : c.ints) {
            set(name, value);
        }
        for (const auto& [name, value] : c.expected) {
            // Chooses the reader that fits the parameter's type. A new row with an integer
            // parameter outside the grid needs its name added here, or it would be read as a
            // double.
            const bool isInt = std::string(name).find("grid") != std::string::npos ||
                               std::string(name) == "forcetrigger" || std::string(name) == "0/count";
            // The module corrects a value at its own turn, after set has returned, so the
            // comparison is repeated until it holds or the wait runs out. Doubles get a margin of
            // 1e-12, integers must match exactly.
            EXPECT_TRUE(eventually([&, &name = name, &value = value] {
                return isInt ? intParam(module, name) == static_cast<int64_t>(value)
                             : std::abs(doubleParam(module, name) - value) < 1e-12;
            })) << name;
        }
        // Every correction was written back with its value.
        const std::vector<ParameterCorrection> corrections = module.takeCorrections();
        std::set<std::string> told;
        for (const ParameterCorrection& correction : corrections) {
            told.insert(correction.path);
        }
        EXPECT_EQ(told, c.told);
        if (!corrections.empty()) {
            EXPECT_NE(corrections.front().reason.find(c.reason), std::string::npos) << corrections.front().reason;
        }
    }
}

TEST_F(TriggerModule, AFileNameIsTakenAsItStandsOrRefusedWithTheNameBeforeKept) {
    // The module takes the writes waiting at its turn together: a count it puts right tells that the turn
    // that took the writes before it has passed. Returns what it was told besides.
    const auto afterTurn = [&] {
        set("0/count", int64_t{-1});
        std::vector<ParameterCorrection> told;
        EXPECT_TRUE(eventually([&] {
            for (ParameterCorrection& correction : module.takeCorrections()) {
                told.push_back(std::move(correction));
            }
            // The count is written last, so its correction at the end of the list shows that the
            // earlier writes have been dealt with. Stopping at the first correction of whatever
            // kind would be too early when the file name's own correction comes first. The marker
            // is then removed from the answer.
            return !told.empty() && told.back().path == "/0/count";
        }));
        told.pop_back();
        return told;
    };
    for (const test::SaveNameCase& c : test::saveNameCases()) {
        SCOPED_TRACE(c.name);
        set("filename", "before");
        // Drains the corrections of the setup write, so that the next call returns just those of
        // the name under test.
        afterTurn();
        module.set("trigger/filename", c.name);
        EXPECT_EQ(afterTurn(), (c.reason.empty() ? std::vector<ParameterCorrection>{}
                                                 : std::vector<ParameterCorrection>{{"/filename", c.reason}}));
        EXPECT_EQ(textParam(module, "filename"), c.reason.empty() ? c.name : "before");
    }
}

TEST_F(TriggerModule, ABadSettingIsRefusedWhileTheThreadAndTheResultsStay) {
    useTrigIn1(20.0);
    set("buffersize", 0.2);
    set("0/count", int64_t{2});
    module.subscribe(kDemod);
    module.execute();
    ASSERT_TRUE(eventually([&] { return module.finished(); }));

    struct Case {
        const char* what;
        const char* name;
        const char* value;
        const char* inForce;
        const char* reason;
    };
    const Case cases[] = {
        {"a relative trigger node", "0/triggernode", "dev1001/demods/0/sample.x", "/dev1001/demods/0/sample.TrigIn1",
         "The parameter 'trigger/0/triggernode' must be an absolute path."},
        {"a signal the node does not have", "0/triggernode", "/dev1001/demods/0/sample.rr",
         "/dev1001/demods/0/sample.TrigIn1", "Illegal source path/signal for trigger: "},
        {"a device the data server does not know", "device", "nodev", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set("error", "");
        set(c.name, c.value);
        EXPECT_TRUE(eventually([&] { return textParam(module, "error") != ""; }));
        EXPECT_NE(textParam(module, "error").find(c.reason), std::string::npos) << textParam(module, "error");
        // Checked without a further wait: by the time the error can be read, the refused value
        // must already have given way to the one in force.
        EXPECT_EQ(textParam(module, c.name), c.inForce) << "the setting in force is shown again";
        EXPECT_FALSE(module.hasException());
    }
    for (const double value : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(value);
        // Non-finite numbers are refused by an exception in the call itself, unlike the settings
        // above, which set accepts and the module turns down later through its error parameter.
        EXPECT_THROW(set("buffersize", value), QOAPIException);
        EXPECT_THROW(set("0/count", value), QOAPIException);
    }
    EXPECT_DOUBLE_EQ(doubleParam(module, "buffersize"), 0.2);
    EXPECT_EQ(intParam(module, "0/count"), 2);

    DAQNodeTree kept;
    module.read(kept, true);
    EXPECT_EQ(demodOf(kept).chunks.size(), 2u) << "a refused setting clears nothing";
    // The trigger in force records again, after the results it has.
    module.execute();
    ASSERT_TRUE(eventually([&] { return module.finished(); }));
    EXPECT_FALSE(module.hasException());
    module.save("kept", FileFormatProperties{0, ";", "", ""});
    EXPECT_EQ(matFiles(), 1u);
    DAQNodeTree results;
    module.read(results, false);
    // Two segments from each of the two runs: the second execute adds to the first one's results.
    EXPECT_EQ(demodOf(results).chunks.size(), 4u);

    set("0/triggernode", "dev1001/demods/0/sample.x");
    // The error has to show up first; otherwise the check after the good node could pass before
    // the module had looked at either node.
    ASSERT_TRUE(eventually([&] { return !textParam(module, "error").empty(); }));
    set("0/triggernode", "/dev1001/demods/0/sample.x");
    EXPECT_TRUE(eventually([&] { return textParam(module, "error").empty(); })) << "an accepted node clears the reason";
}

TEST_F(TriggerModule, ASaveWithoutResultsIsRefused) {
    EXPECT_THROW(module.save("nothing", FileFormatProperties{0, ";", "", ""}), QOAPIException);
    EXPECT_EQ(matFiles(), 0u);
}

TEST_F(TriggerModule, HardwareTriggerRecordsOneSegmentPerRisingEdge) {
    const double frequency = 10.0;
    const auto period = static_cast<uint64_t>(kClock / frequency);
    useTrigIn1(frequency);
    set("buffersize", 0.2);
    set("endless", int64_t{1});
    set("0/delay", -0.005);
    set("0/duration", 0.01);
    module.subscribe(kDemod);
    module.execute();
    // About 15 edges fall into 1.5 s, and the test asks for 6, which leaves room for a slow start.
    // An endless recording does not end by itself, hence the finish().
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    module.finish();

    DAQNodeTree results;
    module.read(results, false);
    auto& demod = demodOf(results);
    ASSERT_GE(demod.chunks.size(), 6u);
    uint64_t previous = 0;
    // The simulated line is expected to rise at whole multiples of the period, so the remainder of
    // a trigger time is its distance behind the edge: at most about 125449 ticks with 1674 samples
    // a second.
    for (const auto& chunk : demod.chunks) {
        // The event is the first sample after the line went high, so it lies within one sample of it.
        EXPECT_LT(chunk->trigger % period, kClock / 1674.0 + 1);
        if (previous != 0) {
            // Half a period is added so that the division rounds to the nearest count of periods.
            // With 21000000 ticks a period, a distance of 21100000 gives 1, a missed edge at
            // 42000000 gives 2 and a doubled edge close by gives 0.
            EXPECT_EQ((chunk->trigger - previous + period / 2) / period, 1u) << "a missed or doubled edge";
        }
        previous = chunk->trigger;
        const ChunkHeaderSWTrigger* header = headerOf(*chunk);
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->complete, 1u);
        EXPECT_EQ(header->rows, 0u);
        EXPECT_EQ(header->timeStamp, static_cast<int64_t>(chunk->trigger) - static_cast<int64_t>(0.005 * kClock));
        ASSERT_FALSE(chunk->data.empty());
        // The window reaches 5 ms to either side of the edge, while a 10 Hz square wave holds its
        // level for 50 ms, so the line's bit has to differ between the first and the last sample.
        EXPECT_NE(chunk->data.front().trigger & 4u, chunk->data.back().trigger & 4u);
    }
    ASSERT_NE(results.find("/history"), results.end());
}

TEST_F(TriggerModule, ACountedRecordingFinishesAndWritesOneFile) {
    useTrigIn1(20.0);
    set("buffersize", 0.2);
    set("0/count", int64_t{5});
    set("filename", "counted");
    module.subscribe(kDemod);
    module.execute();
    ASSERT_TRUE(eventually([&] { return module.finished(); }));
    EXPECT_EQ(module.progress(), 1.0);
    // Counted without a further wait, so the file has to be written before finished() turns true.
    EXPECT_EQ(matFiles(), 1u);
    EXPECT_EQ(std::system(checkFile("5").c_str()), 0);
    EXPECT_EQ(textParam(module, "error"), "");

    DAQNodeTree results;
    module.read(results, true);
    EXPECT_EQ(demodOf(results).chunks.size(), 5u);
    // A keeping read leaves the segments in the module.
    DAQNodeTree again;
    module.read(again, false);
    EXPECT_EQ(demodOf(again).chunks.size(), 5u);
}

TEST_F(TriggerModule, AFailedSaveIsReportedAndTheResultsStay) {
    useTrigIn1(20.0);
    set("buffersize", 0.2);
    set("0/count", int64_t{2});
    set("filename", "lost");
    set("fileformat", int64_t{3});
    module.subscribe(kDemod);
    module.execute();
    ASSERT_TRUE(eventually([&] { return module.finished(); }));
    EXPECT_TRUE(eventually([&] { return textParam(module, "error") == "Invalid file format number: 3"; }));
    EXPECT_FALSE(module.hasException());
    DAQNodeTree results;
    module.read(results, false);
    EXPECT_EQ(demodOf(results).chunks.size(), 2u);
}

TEST_F(TriggerModule, AnEventOfAnUnknownKindIsIgnoredAndTheRecordingGoesOn) {
    // The newest connection of the simulator receives the raw event below.
    DAQRecorder late(nullptr, {"127.0.0.1", server_->port(), 5}, {folder.path().string(), ""});
    // This module records in place of the fixture's, which stays idle. No other connection may be
    // opened from here until the send, or the frame would go there instead.
    late.start();
    late.set("trigger/0/triggernode", std::string("/dev1001/demods/0/sample.TrigIn1"));
    late.set("trigger/0/type", int64_t{6});
    late.set("trigger/0/holdoff/time", 0.0);
    late.set("trigger/buffersize", 0.2);
    late.set("trigger/0/count", int64_t{3});
    instrument.setDouble(kTrigIn1Frequency, 20.0);
    late.subscribe(kDemod);
    late.execute();
    std::vector<uint8_t> body;
    // The body holds 2 bytes of type, a 4-byte number, 2 bytes of path length, the 20 bytes of the
    // path and 16 zero bytes, 44 in all.
    appendLittleEndian<uint16_t>(body, 99);  // a value type no client knows
    appendLittleEndian<uint32_t>(body, 1);
    const std::string path = "/dev1001/odd/0/value";
    appendLittleEndian<uint16_t>(body, static_cast<uint16_t>(path.size()));
    body.insert(body.end(), path.begin(), path.end());
    body.resize(body.size() + 16, 0);
    std::vector<uint8_t> frame(frameHeaderSize);
    // The header carries the length of the body, so it can be written only once the body is
    // complete.
    writeFrameHeader(frame.data(), 15, static_cast<uint32_t>(body.size()), 0);
    frame.insert(frame.end(), body.begin(), body.end());
    server_->send(frame);
    // An exception also ends the wait, so a module that stumbles over the event is reported at
    // once and not after the timeout.
    ASSERT_TRUE(eventually([&] { return late.finished() || late.hasException(); }));
    EXPECT_FALSE(late.hasException());
    EXPECT_EQ(late.progress(), 1.0);
    DAQNodeTree results;
    late.read(results, false);
    EXPECT_EQ(demodOf(results).chunks.size(), 3u);
    EXPECT_TRUE(results.find(path) == results.end());
}

TEST_F(TriggerModule, EdgeTriggerFiresAtTheInterpolatedCrossingOfTheRawStream) {
    RawStream raw(server_->port());
    set("0/triggernode", "/dev1001/demods/0/sample.auxin0");
    set("0/type", int64_t{1});
    set("0/level", 0.5);
    set("0/hysteresis", 0.1);
    set("0/holdoff/time", 0.0);
    set("0/delay", -0.01);
    set("0/duration", 0.02);
    set("buffersize", 0.2);
    set("endless", int64_t{1});
    module.subscribe(kDemod);
    module.execute();
    // The trigger first has to see the signal low to arm.
    raw.pollFor(std::chrono::milliseconds(300));
    // The offset starts at 0 and goes 1, 0, 1, 0 and so on, which makes four rises and four falls
    // in eight steps. Exactly four segments are expected below, so a fall must not trigger; the
    // test leaves 0/edge as the module has it.
    for (int step = 0; step < 8; ++step) {
        instrument.setDouble(kAuxOffset, step % 2 == 0 ? 1.0 : 0.0);
        raw.pollFor(std::chrono::milliseconds(150));
    }
    raw.pollFor(std::chrono::milliseconds(500));
    module.finish();

    DAQNodeTree results;
    module.read(results, false);
    auto& demod = demodOf(results);
    ASSERT_EQ(demod.chunks.size(), 4u);
    // numpy finds the crossings of the raw stream on its own.
    const auto rawFile = folder.path() / "raw.txt";
    const auto triggerFile = folder.path() / "triggers.txt";
    {
        // The enclosing block closes both files, and so flushes them, before the script opens
        // them.
        std::ofstream out(rawFile);
        // 17 significant digits carry a double through text and back unchanged, so the script
        // works on the very values received.
        out.precision(17);
        for (const qoDemodSample& sample : raw.samples) {
            out << sample.timestamp << ' ' << sample.auxin0 << '\n';
        }
        std::ofstream triggers(triggerFile);
        for (const auto& chunk : demod.chunks) {
            triggers << chunk->trigger << '\n';
        }
    }
    EXPECT_EQ(std::system(("/usr/bin/python3 " + test::sourceDir().string() +
                           "/tests/module/check_trigger_crossings.py " + rawFile.string() + " " +
                           triggerFile.string() + " 0.5 0.1")
                              .c_str()),
              0);
    for (const auto& chunk : demod.chunks) {
        // The window, pre-trigger part included, is the raw stream itself.
        ASSERT_GT(chunk->data.size(), 20u);
        // The window begins 10 ms, or 2100000 ticks, ahead of the trigger. Asking for 1890000
        // leaves 210000 ticks, more than one sample distance, for where the first sample happens
        // to fall.
        EXPECT_LT(chunk->data.front().timestamp, chunk->trigger - static_cast<uint64_t>(0.009 * kClock));
        for (const qoDemodSample& sample : chunk->data) {
            // Exact equality is meant: recorded samples are handed on as they came, with no
            // interpolation, although the trigger time itself lies between samples.
            const qoDemodSample* original = raw.at(sample.timestamp);
            ASSERT_NE(original, nullptr) << sample.timestamp;
            EXPECT_EQ(sample.x, original->x);
            EXPECT_EQ(sample.auxin0, original->auxin0);
        }
    }
}


TEST_F(TriggerModule, FindLevelWritesTheMiddleAndTheHysteresisOfTheSwingBack) {
    instrument.setDouble(kAuxOffset, 1.0);
    set("0/triggernode", "/dev1001/demods/0/sample.auxin0");
    set("0/edge", int64_t{3});
    set("endless", int64_t{1});
    set("0/findlevel", int64_t{1});
    module.subscribe(kDemod);
    module.execute();
    // The offset swings between 1 and 3 until the module sets 0/findlevel back to 0, which tells
    // that the search is over. The limit of 39 turns of 30 ms keeps an endless search from hanging
    // the test; the wait below then reports it.
    for (int step = 1; step < 40 && intParam(module, "0/findlevel") != 0; ++step) {
        instrument.setDouble(kAuxOffset, step % 2 == 0 ? 1.0 : 3.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    ASSERT_TRUE(eventually([&] { return intParam(module, "0/findlevel") == 0; }));
    // The level is (1 + 3) / 2 = 2, and the hysteresis of 0.4 is a fifth of the swing of 2.
    EXPECT_DOUBLE_EQ(doubleParam(module, "0/level"), 2.0);
    EXPECT_DOUBLE_EQ(doubleParam(module, "0/hysteresis"), 0.4);
}

TEST_F(TriggerModule, GridRowsAverageTheirRepetitionsAndTheGridEndsComplete) {
    constexpr uint32_t rows = 3;
    constexpr uint32_t cols = 100;
    RawStream raw(server_->port());
    useTrigIn1(10.0);
    set("buffersize", 0.3);
    set("0/delay", 0.0);
    set("0/duration", 0.05);
    set("0/grid/mode", int64_t{1});
    set("0/grid/operation", int64_t{1});
    set("0/grid/cols", int64_t{cols});
    set("0/grid/rows", int64_t{rows});
    set("0/grid/repetitions", int64_t{2});
    set("filename", "grid");
    module.subscribe(kDemod);
    module.execute();
    std::vector<uint32_t> completeFlags;
    // Three rows of two repetitions need six triggers, about 0.6 s at 10 Hz, and 100 turns of 50
    // ms leave ample time for them. Polling the raw stream paces the loop, while the keeping reads
    // look at the grid as it fills.
    for (int turn = 0; turn < 100 && !module.finished(); ++turn) {
        raw.pollFor(std::chrono::milliseconds(50));
        DAQNodeTree kept;
        module.read(kept, true);
        if (kept.find(kDemod) != kept.end() && !demodOf(kept).chunks.empty()) {
            if (const ChunkHeaderSWTrigger* header = headerOf(*demodOf(kept).chunks.back())) {
                completeFlags.push_back(header->complete);
            }
        }
    }
    ASSERT_TRUE(module.finished());
    EXPECT_EQ(std::system(checkFile("1 3 100").c_str()), 0);
    DAQNodeTree results;
    module.read(results, false);
    ASSERT_EQ(demodOf(results).chunks.size(), 1u);
    const auto& grid = *demodOf(results).chunks.back();
    const ChunkHeaderSWTrigger* header = headerOf(grid);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->complete, 1u);
    EXPECT_EQ(header->rows, rows);
    EXPECT_EQ(header->cols, cols);
    EXPECT_EQ(header->repetitions, 2u);
    // Without a delay the window of the grid's last row starts at its trigger, not at the next grid's.
    EXPECT_EQ(header->timeStamp, static_cast<int64_t>(grid.trigger));
    ASSERT_FALSE(completeFlags.empty());
    // The first grid seen must still be filling, which shows that the flag changes and is not
    // simply 1 from the start.
    EXPECT_EQ(completeFlags.front(), 0u);
    ASSERT_EQ(grid.data.size(), std::size_t{rows} * cols);

    // numpy averages the raw stream after the edges of trigin1 on its own.
    const auto rawFile = folder.path() / "raw.txt";
    const auto gridFile = folder.path() / "grid.txt";
    {
        std::ofstream out(rawFile);
        out.precision(17);
        for (const qoDemodSample& sample : raw.samples) {
            out << sample.timestamp << ' ' << sample.x << ' ' << sample.trigger << '\n';
        }
        std::ofstream cells(gridFile);
        cells.precision(17);
        for (const qoDemodSample& cell : grid.data) {
            cells << cell.x << '\n';
        }
    }
    // One column spans 0.05 s / 100 = 0.5 ms, about 105000 ticks; the cast drops any fraction.
    const auto step = static_cast<uint64_t>((0.05 / cols) / (1.0 / kClock));
    EXPECT_EQ(
        std::system(("/usr/bin/python3 " + test::sourceDir().string() +
                     "/tests/module/check_trigger_grid.py " + rawFile.string() + " " + gridFile.string() +
                     " " + std::to_string(rows) + " " + std::to_string(cols) + " 2 " + std::to_string(step))
                        .c_str()),
        0);
}

}  // namespace
}  // namespace kelvor
