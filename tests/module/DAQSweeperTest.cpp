/*
 * Runs a DAQSweeper against the shared module test server and checks the sweep results, the
 * corrected parameters, the refusals and the saved files. SweepUnderTest owns a started module and
 * a temporary folder; a test writes parameters under sweep/, subscribes to signals, executes,
 * waits for finished() and takes the history out with a read. The device must be set before
 * execute, which run() does itself. Unlike the modules, the server keeps its state from test to
 * test, so a test that changes one of its nodes has to put the node back.
 */
#include "module/DAQSweeper.hpp"
#include "support/CheckoutPaths.hpp"

#include <gtest/gtest.h>

#include <limits>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <numbers>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "base/TempFolder.hpp"
#include "client/QOAPIException.hpp"
#include "daq/DAQConnection.hpp"
#include "module/ModuleTestServer.hpp"
#include "module/SaveNameCases.hpp"
#include "node/Data.hpp"
#include "node/NodeTree.hpp"

namespace kelvor {
namespace {

using test::eventually;

constexpr const char* kSweepDemod = "/dev1001/demods/0/sample";
// The simulated resonator behind signal output 0 (amplitude 0.5 V on demodulator 0's oscillator).
constexpr double kAmplitude = 0.5;
// The log sweep test repeats these three values as text, 0.5 20 100e3, in the command for its
// Python check, so a change here needs one there too.
constexpr double kQuality = 20.0;
constexpr double kResonance = 100e3;

using Value = std::variant<int64_t, double, std::string>;

// A sweep module of its own, its thread running, saving below a temporary folder.
class SweepUnderTest {
public:
    SweepUnderTest()
        : module_(std::make_unique<DAQSweeper>(nullptr, test::moduleTestServerAddress(),
                                               ModuleFolders{folder_.path().string(), ""})) {
        module_->start();
    }
    // Stops the module's thread while the module and the folder it saves into both still exist;
    // the members are destroyed afterwards, the module before the folder.
    ~SweepUnderTest() { module_->stop(); }

    DAQSweeper& operator*() { return *module_; }
    DAQSweeper* operator->() { return module_.get(); }
    const std::filesystem::path& folder() const { return folder_.path(); }

    // The type held by the variant picks the module's overload, so a Value must be built with the
    // type that is meant: int64_t{3} writes an integer, 3.0 a double.
    void set(const std::string& name, const Value& value) {
        std::visit([&](const auto& v) { module_->set("sweep/" + name, v); }, value);
    }
    // Parameters appear in the tree without the sweep prefix, as /name. The integer type is tried
    // first and anything else is taken to be a double without a check, so the name must be that of
    // a numeric parameter; text() serves the strings.
    double number(const std::string& name) {
        DAQNodeTree tree;
        module_->get("sweep/" + name, tree);
        const qoNodePtr& node = tree["/" + name];
        if (auto* integer = dynamic_cast<qoData<CoreInteger>*>(node.get())) {
            return static_cast<double>(integer->getLastValue().value);
        }
        return static_cast<qoData<CoreDouble>&>(*node).getLastValue().value;
    }
    std::string text(const std::string& name) {
        DAQNodeTree tree;
        module_->get("sweep/" + name, tree);
        return static_cast<qoData<std::string>&>(*tree["/" + name]).getLastValue();
    }
    // Runs a sweep of demodulator 0 to its end and returns its results.
    DAQNodeTree run(std::chrono::seconds limit = std::chrono::seconds(60)) {
        set("device", std::string("dev1001"));
        module_->execute();
        // A timeout is recorded as a failure but does not end the run, so the tree returned may
        // lack results. lastWave turns a missing node into an exception with the path in it.
        EXPECT_TRUE(eventually([&] { return module_->finished(); }, limit)) << "progress " << module_->progress();
        DAQNodeTree results;
        module_->read(results, false);
        return results;
    }

private:
    test::TempFolder folder_;
    std::unique_ptr<DAQSweeper> module_;
};

// The newest wave of the path: the last entry of the last chunk. It is a reference into the tree,
// so results must outlive it, and the node has to hold at least one chunk that is not empty.
const CoreSweeperWave& lastWave(DAQNodeTree& results, const std::string& path) {
    const auto found = results.find(path);
    if (found == results.end()) {
        throw std::runtime_error("no result node " + path);
    }
    return static_cast<qoData<CoreSweeperWave>&>(*found->second).chunks.back()->data.back();
}

// The command that checks the sweep file of `folder` as scipy reads it (see check_sweep_file.py).
std::string checkFile(const std::filesystem::path& folder, int points) {
    return "/usr/bin/python3 " + test::sourceDir().string() + "/tests/module/check_sweep_file.py " +
           folder.string() + " " + std::to_string(points);
}

// Gives the message of a QOException, or an empty string when the action succeeds. Exceptions of
// other types pass through and fail the test.
std::string errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const QOException& error) {
        return error.getMessage();
    }
    return "";
}

TEST(DAQSweeper, ALogSweepOverTheResonatorFollowsItsLorentzian) {
    SweepUnderTest sweep;
    sweep->subscribe(kSweepDemod);
    sweep.set("start", 50e3);
    sweep.set("stop", 150e3);
    sweep.set("samplecount", int64_t{100});
    sweep.set("xmapping", int64_t{1});
    sweep.set("filename", std::string("sweep"));
    DAQNodeTree results = sweep.run();
    const CoreSweeperWave& wave = lastWave(results, kSweepDemod);
    ASSERT_EQ(wave.samplecount, 100u);
    const auto& grid = wave.getSignal("grid");
    const auto& r = wave.getSignal("r");
    const auto& rstddev = wave.getSignal("rstddev");
    const auto& phase = wave.getSignal("phase");
    // The two branches differ in value category, so the conditional makes a temporary copy, whose
    // life the const reference extends to the end of the test.
    const auto& count = wave.doubleSignals.count("r") != 0 ? wave.uintSignals.at("count") : std::vector<uint64_t>{};
    for (std::size_t i = 0; i < grid.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "point " << i << " at " << grid[i] << " Hz");
        // 100 points have 99 intervals, spaced evenly in the logarithm: point 0 is 50 kHz, point
        // 99 is 150 kHz, and each point is about 1.0112 times the one before.
        EXPECT_DOUBLE_EQ(grid[i], std::pow(10.0, std::log10(50e3) + i * (std::log10(150e3) - std::log10(50e3)) / 99));
        // The detuning is 0 at the resonance, where r is 0.5 / sqrt(2) = 0.354 V RMS and the phase
        // 0. At 150 kHz it is 20 * (1.5 - 0.667) = 16.7, so r falls to about 0.021 V and the phase
        // to about -86.6 degrees.
        const double detune = kQuality * (grid[i] / kResonance - kResonance / grid[i]);
        const double expected = kAmplitude / std::numbers::sqrt2 / std::sqrt(1.0 + detune * detune);
        // A NaN deviation counts as no spread, which leaves the tolerance at 1 % of the expected
        // value. Otherwise three standard deviations apply when they are wider.
        const double spread = std::isnan(rstddev[i]) ? 0.0 : 3.0 * rstddev[i];
        EXPECT_NEAR(r[i], expected, std::max(0.01 * expected, spread));
        EXPECT_NEAR(phase[i], -std::atan(detune), std::numbers::pi / 180.0);
        EXPECT_GE(count[i], 1u);
    }
    // Saved as sweep_000 when the sweep ended.
    EXPECT_TRUE(std::filesystem::exists(sweep.folder() / "sweep_000"));
    // The same, as scipy reads the file and numpy computes the grid.
    EXPECT_EQ(std::system((checkFile(sweep.folder(), 100) + " 0.5 20 100e3 50e3 150e3").c_str()), 0);
    EXPECT_DOUBLE_EQ(sweep->progress(), 1.0);
    EXPECT_NEAR(sweep.number("remainingtime"), 0.0, 1e-9);
}

TEST(DAQSweeper, ScanModesSetTheVisitOrderAndTheLengthOfTheResult) {
    struct Case {
        int64_t scan;
        // Scan 1 visits ever finer steps: 7, then 3, then 1, 5, 9, then the even positions. Scan 2
        // runs up and down, so 3 points give 6 results. Scan 3 runs downwards and its result is
        // stored in that order, hence positions 0, 1, 2 with a falling grid.
        std::vector<uint64_t> visits;  // grid positions by the order of their set time
        std::vector<double> grid;
    };
    const Case cases[] = {
        {1, {7, 3, 1, 5, 9, 0, 2, 4, 6, 8}, {}},
        {2, {0, 1, 2, 3, 4, 5}, {10e3, 20e3, 30e3, 30e3, 20e3, 10e3}},
        {3, {0, 1, 2}, {30e3, 20e3, 10e3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scan);
        SweepUnderTest sweep;
        sweep->subscribe(kSweepDemod);
        sweep.set("start", 10e3);
        sweep.set("stop", c.scan == 1 ? 100e3 : 30e3);
        sweep.set("samplecount", int64_t{c.scan == 1 ? 10 : 3});
        sweep.set("scan", c.scan);
        DAQNodeTree results = sweep.run();
        const CoreSweeperWave& wave = lastWave(results, kSweepDemod);
        ASSERT_EQ(wave.samplecount, c.visits.size());
        const auto& set = wave.uintSignals.at("settimestamp");
        // Sorts positions instead of times: set times of 30, 10 and 20 would give 1, 2, 0, the
        // order in which the points were visited.
        std::vector<uint64_t> byTime(set.size());
        for (std::size_t i = 0; i < byTime.size(); ++i) {
            byTime[i] = i;
        }
        std::sort(byTime.begin(), byTime.end(), [&](uint64_t a, uint64_t b) { return set[a] < set[b]; });
        EXPECT_EQ(byTime, c.visits);
        if (!c.grid.empty()) {
            EXPECT_EQ(wave.getSignal("grid"), c.grid);
        }
    }
}

TEST(DAQSweeper, ParametersAreCorrectedAndWrittenBack) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, Value>> writes;
        // Integer parameters are listed as doubles too, because number() returns a double and
        // std::get<double> throws for another type.
        std::vector<std::pair<std::string, Value>> expected;
        // The parameters whose correction the session is told.
        std::set<std::string> told;
    };
    // Of start and stop, the one written last holds and the other moves to 0.01 Hz beside it: stop
    // 1000 after start 2000 makes start 999.99, while start 2e6 pushes stop to 2000000.01. A count
    // of -1 ends at the upper limit, as 250000 does. Changing the order from 1 to 4 takes the
    // bandwidth from 100 to 31.25, a factor of 5/16, which is the ratio of the noise bandwidths of
    // four and of one cascaded RC stages with the same time constant.
    const Case cases[] = {
        {"defaults", {}, {{"samplecount", 100.0}, {"start", 1000.0}, {"stop", 1e6}, {"bandwidthcontrol", 2.0},
                          {"xmapping", 0.0}, {"scan", 0.0}, {"order", 0.0}, {"settling/inaccuracy", 0.01}}, {}},
        {"one point becomes two", {{"samplecount", int64_t{1}}}, {{"samplecount", 2.0}}, {"/samplecount"}},
        {"no points become two", {{"samplecount", int64_t{0}}}, {{"samplecount", 2.0}}, {"/samplecount"}},
        {"too many points", {{"samplecount", int64_t{250000}}}, {{"samplecount", 100000.0}}, {"/samplecount"}},
        {"a negative count is huge", {{"samplecount", int64_t{-1}}}, {{"samplecount", 100000.0}}, {"/samplecount"}},
        {"inaccuracy above 0.1",
         {{"order", int64_t{4}}, {"settling/inaccuracy", 0.5}},
         {{"settling/inaccuracy", 0.1}, {"settling/tc", 6.6440547829675065}},
         {"/settling/inaccuracy"}},
        {"inaccuracy 0", {{"order", int64_t{4}}, {"settling/inaccuracy", 0.0}},
         {{"settling/inaccuracy", 1e-15}, {"settling/tc", 39.31}}, {"/settling/inaccuracy"}},
        {"deprecated settling in time constants",
         {{"settling/tc", 0.5}},
         {{"settling/tc", 1.0}, {"settling/inaccuracy", 0.36787944117144233}}, {}},
        {"start below the minimum frequency is clamped to it", {{"start", -5.0}}, {{"start", 0.0}},
         {"/start", "/bandwidthcontrol", "/bandwidth"}},
        {"start above the maximum frequency", {{"start", 6e7}, {"stop", 7e7}}, {{"stop", 5e7}},
         {"/start", "/stop"}},
        {"stop before start moves start", {{"start", 2000.0}, {"stop", 1000.0}},
         {{"start", 999.99}, {"stop", 1000.0}}, {"/start"}},
        {"start after stop", {{"start", 2e6}}, {{"start", 2e6}, {"stop", 2000000.01}}, {"/stop"}},
        {"zero stop leaves auto bandwidth and log mapping",
         {{"xmapping", int64_t{1}}, {"start", -100.0}, {"stop", 0.0}},
         {{"bandwidthcontrol", 1.0}, {"bandwidth", 10.0}, {"xmapping", 0.0}},
         {"/start", "/bandwidthcontrol", "/bandwidth", "/xmapping"}},
        {"no bandwidth in fixed mode",
         {{"bandwidthcontrol", int64_t{1}}, {"bandwidth", 0.0}},
         {{"bandwidthcontrol", 2.0}}, {"/bandwidthcontrol"}},
        {"leaving auto mode without a bandwidth", {{"bandwidthcontrol", int64_t{0}}},
         {{"bandwidthcontrol", 0.0}, {"bandwidth", 10.0}}, {}},
        {"a new order keeps the time constant",
         {{"bandwidth", 100.0}, {"bandwidthcontrol", int64_t{1}}, {"order", int64_t{1}}, {"order", int64_t{4}}},
         {{"bandwidth", 31.249999999999986}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh module for each row, so nothing carries over and the rows can stand in whatever
        // order.
        SweepUnderTest sweep;
        sweep.set("device", std::string("dev1001"));
        for (const auto& [name, value] : c.writes) {
            sweep.set(name, value);
        }
        // The corrected values are read right after the writes, with no wait; only the list of
        // corrections is waited for.
        for (const auto& [name, value] : c.expected) {
            EXPECT_DOUBLE_EQ(sweep.number(name), std::get<double>(value)) << name;
        }
        // Corrections may come in several batches, so the paths are gathered over the polls. An
        // unexpected path stays in the set and keeps the comparison false until the wait ends,
        // which then prints what was told.
        std::set<std::string> told;
        EXPECT_TRUE(eventually([&] {
            for (const ParameterCorrection& correction : sweep->takeCorrections()) {
                told.insert(correction.path);
            }
            return told == c.told;
        })) << testing::PrintToString(told);
    }
}

TEST(DAQSweeper, NonFiniteValuesAreRefusedAndTheSweepKeepsItsGrid) {
    SweepUnderTest sweep;
    sweep.set("device", std::string("dev1001"));
    sweep.set("start", 2000.0);
    sweep.set("stop", 3000.0);
    for (const double value : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity()}) {
        for (const char* name : {"start", "stop", "samplecount"}) {
            SCOPED_TRACE(testing::Message() << name << " " << value);
            EXPECT_EQ(errorOf([&] { sweep.set(name, value); }),
                      "The value of sweep/" + std::string(name) + " must be a finite number.");
        }
    }
    // The refused writes leave the two values set above and the default count of 100.
    EXPECT_EQ(sweep.number("start"), 2000.0);
    EXPECT_EQ(sweep.number("stop"), 3000.0);
    EXPECT_EQ(sweep.number("samplecount"), 100.0);
    EXPECT_FALSE(sweep->isFinished());
}

TEST(DAQSweeper, AFileNameIsTakenAsItStandsOrRefusedWithTheNameBeforeKept) {
    SweepUnderTest sweep;
    for (const test::SaveNameCase& c : test::saveNameCases()) {
        SCOPED_TRACE(c.name);
        sweep.set("filename", std::string("before"));
        // Clears what earlier writes were told, so that the list below belongs to the name under
        // test.
        sweep->takeCorrections();
        sweep.set("filename", c.name);
        EXPECT_EQ(sweep.text("filename"), c.reason.empty() ? c.name : "before");
        std::vector<ParameterCorrection> told;
        if (!c.reason.empty()) {
            EXPECT_TRUE(eventually([&] { return !(told = sweep->takeCorrections()).empty(); }));
        }
        EXPECT_EQ(told, (c.reason.empty() ? std::vector<ParameterCorrection>{}
                                          : std::vector<ParameterCorrection>{{"/filename", c.reason}}));
    }
    // No name saves nothing after a sweep, as at the start.
    sweep.set("filename", std::string());
    EXPECT_EQ(sweep.text("filename"), "");
}

TEST(DAQSweeper, ASaveUnderANameThatIsNotOnePlainNameWritesNothing) {
    SweepUnderTest sweep;
    // Two levels down, so that a name climbing out of the save folder would still land in the fixture's.
    const std::filesystem::path saves = sweep.folder() / "lab" / "saves";
    sweep.set("directory", saves.string());
    sweep->subscribe(kSweepDemod);
    sweep.set("samplecount", int64_t{3});
    sweep.set("device", std::string("dev1001"));
    sweep->execute();
    ASSERT_TRUE(eventually([&] { return sweep->finished(); }, std::chrono::seconds(30)));
    const auto files = [&] {
        std::set<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(sweep.folder())) {
            if (!entry.is_directory()) {
                found.insert(entry.path());
            }
        }
        return found;
    };
    const auto before = files();
    for (const test::SaveNameCase& c : test::saveNameCases()) {
        if (!c.reason.empty()) {
            SCOPED_TRACE(c.name);
            // save() throws the very text that writing the same name to the filename parameter
            // gives as the reason of its correction.
            EXPECT_EQ(errorOf([&] { sweep->save(c.name, FileFormatProperties{}); }), c.reason);
        }
    }
    EXPECT_EQ(files(), before);
    // files() looks only below the fixture's folder, so a place outside it is checked on its own.
    EXPECT_FALSE(std::filesystem::exists("/etc/kelvor"));
    // The same results still save, under a name as it stands.
    sweep->save("run 3, 25 °C", FileFormatProperties{});
    std::set<std::string> saved;
    for (const auto& file : files()) {
        if (!before.contains(file)) {
            // The first path component below the save folder is the name the save was given with
            // its number; several files under it count once in the set.
            saved.insert(file.lexically_relative(saves).begin()->string());
        }
    }
    EXPECT_EQ(saved, std::set<std::string>{"run 3, 25 °C_000"});
}

TEST(DAQSweeper, GridNodesAreCheckedWhenTakenOver) {
    SweepUnderTest sweep;
    sweep.set("gridnode", std::string("awgs/0/sweep/awgtrigs/2"));
    EXPECT_EQ(sweep.number("awgcontrol"), 1.0);
    // A grid node with capitals is refused; the module goes on.
    sweep.set("gridnode", std::string("Oscs/0/Freq"));
    // A write that still takes effect shows that the refused grid node did not end the module.
    sweep.set("samplecount", int64_t{3});
    EXPECT_EQ(sweep.number("samplecount"), 3.0);
    EXPECT_FALSE(sweep->isFinished());
}

TEST(DAQSweeper, ExecuteRaisesWhatThePreparationRefuses) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, Value>> writes;
        std::string error;
    };
    const Case cases[] = {
        {"no device", {}, "Device has not been set. The parameter 'sweep/device' must be set to a device ID in "
                          "order for the sweeper module to work."},
        {"negative settling", {{"device", std::string("dev1001")}, {"settling/time", -1.0}},
         "Sweep settling time must be equal or larger zero."},
        {"order below one", {{"device", std::string("dev1001")}, {"order", int64_t{-1}}},
         "Order must be larger than zero."},
        {"order above eight", {{"device", std::string("dev1001")}, {"order", int64_t{9}}},
         "Illegal order for demodulator."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SweepUnderTest sweep;
        sweep->subscribe(kSweepDemod);
        for (const auto& [name, value] : c.writes) {
            sweep.set(name, value);
        }
        EXPECT_EQ(errorOf([&] { sweep->execute(); }), c.error);
        EXPECT_TRUE(sweep->finished());
        // A later preparation that works is not refused for the earlier error.
        sweep.set("order", int64_t{0});
        // Together with the order and the device, this undoes whatever the rows wrote. A new row
        // that breaks another parameter needs it put right here as well.
        sweep.set("settling/time", 0.0);
        sweep.set("device", std::string("dev1001"));
        EXPECT_EQ(errorOf([&] { sweep->execute(); }), "");
        sweep->finish();
    }
}

TEST(DAQSweeper, SignalsThatNeverCountAndClampedFrequenciesDoNotStallTheSweep) {
    SweepUnderTest sweep;
    sweep->subscribe(kSweepDemod);
    sweep->subscribe("/dev1001/dios/0/input");
    sweep->subscribe("/dev1001/scopes/0/wave");
    // The instrument claims more than its oscillator takes: the last points are clamped and never show.
    test::moduleTestServer().setNode("/dev1001/system/properties/maxfreq", "60000000");
    // Four points 10 kHz apart: 49.99, 50.00, 50.01 and 50.02 MHz. The last two lie above the
    // oscillator's 50 MHz, so the frequency read back never reaches what was asked, and the sweep
    // must go on regardless.
    sweep.set("start", 49.99e6);
    sweep.set("stop", 50.02e6);
    sweep.set("samplecount", int64_t{4});
    DAQNodeTree results = sweep.run();
    // Put back right after the run and before lastWave, which can throw and would leave the
    // changed limit to the other tests.
    test::moduleTestServer().setNode("/dev1001/system/properties/maxfreq", "50000000");
    const CoreSweeperWave& wave = lastWave(results, kSweepDemod);
    for (const double r : wave.getSignal("r")) {
        EXPECT_FALSE(std::isnan(r));
    }
    EXPECT_TRUE(results.find("/dev1001/dios/0/input") == results.end());
    EXPECT_TRUE(results.find("/dev1001/scopes/0/wave") == results.end());
}

TEST(DAQSweeper, ASweepOfSignalsThatNeverCountStillStepsThroughItsGrid) {
    struct Case {
        const char* what;
        std::vector<std::string> paths;
        const char* gridnode;
    };
    const Case cases[] = {
        {"digital inputs on the oscillator", {"/dev1001/dios/0/input"}, "oscs/0/freq"},
        {"scope shots on an output offset", {"/dev1001/scopes/0/wave"}, "auxouts/1/offset"},
        {"both on the oscillator", {"/dev1001/dios/0/input", "/dev1001/scopes/0/wave"}, "oscs/1/freq"},
    };
    test::moduleTestServer().setNode("/dev1001/scopes/0/enable", "1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SweepUnderTest sweep;
        for (const std::string& path : c.paths) {
            sweep->subscribe(path);
        }
        const bool offset = std::string(c.gridnode).find("offset") != std::string::npos;
        sweep.set("gridnode", std::string(c.gridnode));
        sweep.set("start", offset ? 0.1 : 20e3);
        sweep.set("stop", offset ? 0.4 : 50e3);
        sweep.set("samplecount", int64_t{4});
        sweep.set("settling/time", 0.05);
        sweep.set("filename", std::string("silent"));
        // Taken before the start, so the time measured includes the whole run. Four points of 50
        // ms settling make 200 ms the least it may take.
        const auto begin = std::chrono::steady_clock::now();
        DAQNodeTree results = sweep.run(std::chrono::seconds(20));
        EXPECT_DOUBLE_EQ(sweep->progress(), 1.0);
        // Every point still waited for its settling time on the device's clock.
        EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(4 * 50));
        for (const std::string& path : c.paths) {
            EXPECT_TRUE(results.find(path) == results.end()) << path;
        }
        // The last point was set on the instrument.
        DAQConnection instrument("127.0.0.1", test::moduleTestServer().port(), QO_API_LEVEL_5);
        instrument.connect();
        // Read over a separate connection, so the value comes from the instrument and not from the
        // module's own account of the sweep.
        EXPECT_NEAR(instrument.getDouble("/dev1001/" + std::string(c.gridnode)), offset ? 0.4 : 50e3, 1e-6);
    }
    test::moduleTestServer().setNode("/dev1001/scopes/0/enable", "0");
}

TEST(DAQSweeper, AFinishedSweepIsSavedBeforeItReportsFinished) {
    SweepUnderTest sweep;
    sweep->subscribe(kSweepDemod);
    sweep.set("samplecount", int64_t{5});
    sweep.set("filename", std::string("sweep"));
    sweep.set("device", std::string("dev1001"));
    sweep->execute();
    // A read the moment the sweep reports finished takes the history away: the file must already hold
    // every point.
    ASSERT_TRUE(eventually([&] { return sweep->finished(); }, std::chrono::seconds(30)));
    DAQNodeTree first, second;
    sweep->read(first, false);
    EXPECT_EQ(std::system(checkFile(sweep.folder(), 5).c_str()), 0);
    // The history is handed over once.
    sweep->read(second, false);
    EXPECT_EQ(lastWave(first, kSweepDemod).samplecount, 5u);
    EXPECT_TRUE(second.find(kSweepDemod) == second.end());
}

}  // namespace
}  // namespace kelvor

namespace kelvor {
namespace {

// Flat reads while two sweeps run (in binary scan order) follow the history point by point: the last of
// them holds bit for bit what the history itself holds when it is taken away whole.
TEST(DAQSweeper, FlatReadsDuringASweepEndWithTheWholeHistory) {
    SweepUnderTest sweep;
    sweep->subscribe(kSweepDemod);
    sweep.set("samplecount", int64_t{40});
    sweep.set("loopcount", int64_t{2});
    sweep.set("scan", int64_t{1});
    sweep.set("device", std::string("dev1001"));
    sweep->execute();
    DAQNodeTree flat;
    uint64_t reads = 0;
    // Reads into the same tree again and again while the points come in. The 2 ms pause lets many
    // reads fall between the start and the end of the two sweeps.
    while (!sweep->finished()) {
        sweep->read(flat, true);
        ++reads;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Points may have arrived between the last read of the loop and the end, so one more is
    // needed. It has to come before the read with false, which takes the history away.
    sweep->read(flat, true);
    DAQNodeTree whole;
    sweep->read(whole, false);
    // Guards against a sweep so quick that hardly a read fell into it, which would leave the point
    // by point following untested.
    EXPECT_GT(reads, 2u);
    const auto& got = dynamic_cast<qoData<CoreSweeperWave>&>(*flat[kSweepDemod]);
    const auto& want = dynamic_cast<qoData<CoreSweeperWave>&>(*whole[kSweepDemod]);
    ASSERT_EQ(got.chunks.size(), 2u);
    ASSERT_EQ(want.chunks.size(), 2u);
    // The two lists are walked in step, which the equal sizes asserted above allow.
    for (auto a = got.chunks.begin(), b = want.chunks.begin(); a != got.chunks.end(); ++a, ++b) {
        const CoreSweeperWave& x = (*a)->data.back();
        const CoreSweeperWave& y = (*b)->data.back();
        EXPECT_EQ((*a)->timestamp, (*b)->timestamp);
        ASSERT_EQ(x.doubleSignals.size(), y.doubleSignals.size());
        // With equal map sizes, finding each wanted name by at() also rules out extra names on the
        // other side.
        for (const auto& [name, values] : y.doubleSignals) {
            const std::vector<double>& mine = x.doubleSignals.at(name);
            ASSERT_EQ(mine.size(), values.size()) << name;
            // Compares bytes because a NaN is not equal to itself under ==, and a signal may hold
            // NaN at some points. The sizes have to be equal before this, or it would read past
            // the shorter vector.
            EXPECT_EQ(std::memcmp(mine.data(), values.data(), values.size() * sizeof(double)), 0) << name;
        }
        EXPECT_EQ(x.uintSignals, y.uintSignals);
    }
}

}  // namespace
}  // namespace kelvor
