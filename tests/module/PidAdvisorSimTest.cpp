// The PID advisor as a user drives it, against the simulator's PID controllers closing a loop through a plant
// wired from an auxiliary output to an auxiliary input (set through the simulator's control port).
#include "module/PidAdvisor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <complex>
#include <sstream>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "base/LogCapture.hpp"
#include "base/TempFolder.hpp"
#include "daq/CommandLogFile.hpp"
#include "client/QOEvent.hpp"
#include "daq/DAQConnection.hpp"
#include "module/ModuleTestServer.hpp"
#include "module/PidTuner.hpp"
#include "control/DemodulatorFactor.hpp"
#include "node/AdvisorWave.hpp"
#include "node/Data.hpp"
#include "node/NodeTree.hpp"
#include "support/SimulatedDataServer.hpp"

namespace kelvor {
namespace {

using test::eventually;

constexpr const char* kPidDevice = "dev4101";
constexpr const char* kPllDevice = "dev4102";
constexpr const char* kJxrDevice = "dev4103";
constexpr const char* kRqDevice = "dev4104";

class PidAdvisorSimTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new test::SimulatedDataServer(
            {"--device", std::string("KX2LI:PID@") + kPidDevice, "--device", std::string("KX2PLL:PID@") + kPllDevice,
             "--device", std::string("JXRLI:PID@") + kJxrDevice, "--device", std::string("RQIA:PID@") + kRqDevice});
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        // The session's API command log, writing every set.
        apiLog_->open(0xFF, apiLogFile().string());
        module_ = std::make_unique<PidAdvisor>(nullptr, ModuleServer{"127.0.0.1", server_->port(), 5, apiLog_},
                                               ModuleFolders{folder_.path().string(), ""});
        module_->start();
    }
    void TearDown() override {
        // After the reset the module's thread is the last owner and ends detached: waiting for its end keeps
        // it from reading the advisor's static tables while the program exits.
        module_->stop();
        EXPECT_TRUE(eventually([&] { return module_->isFinished(); }, std::chrono::seconds(30)));
        module_.reset();
        server_->control(std::string("plant ") + kPidDevice + " off");
        instrument("pids/0/enable", "0");
    }

    template <typename Value>
    void set(const std::string& name, Value value) {
        module_->set("pidAdvisor/" + name, value);
    }
    double number(const std::string& name) {
        DAQNodeTree tree;
        module_->get("pidAdvisor/" + name, tree);
        const qoNodePtr& node = tree["/" + name];
        if (auto* integer = dynamic_cast<qoData<CoreInteger>*>(node.get())) {
            return static_cast<double>(integer->getLastValue().value);
        }
        return static_cast<qoData<CoreDouble>&>(*node).getLastValue().value;
    }
    std::string text(const std::string& name) {
        DAQNodeTree tree;
        module_->get("pidAdvisor/" + name, tree);
        return static_cast<qoData<std::string>&>(*tree["/" + name]).getLastValue();
    }
    CoreAdvisorWave wave(const std::string& name) {
        DAQNodeTree tree;
        module_->get("pidAdvisor/" + name, tree);
        return static_cast<qoData<CoreAdvisorWave>&>(*tree["/" + name]).getLastValue();
    }
    static void instrument(const std::string& relative, const std::string& value, const char* device = kPidDevice) {
        server_->setNode(std::string("/") + device + "/" + relative, value);
    }
    static double instrumentValue(const std::string& relative, const char* device = kPidDevice) {
        return std::stod(server_->control(std::string("value /") + device + "/" + relative));
    }

    // PID 0 on the plant, enabled at the setpoint 0 with the gains and rate given.
    static void runAuxiliaryLoop(const std::string& plant, const char* p, const char* i, const char* rate) {
        wireAuxiliaryLoop(plant);
        instrument("pids/0/p", p);
        instrument("pids/0/i", i);
        instrument("pids/0/rate", rate);
        instrument("pids/0/setpoint", "0");
        instrument("pids/0/enable", "1");
    }

    // PID 0 reads auxiliary input 0 and drives auxiliary output 0, the plant between them.
    static void wireAuxiliaryLoop(const std::string& plant) {
        server_->control(std::string("plant ") + kPidDevice + " 0 0 " + plant);
        instrument("pids/0/input", "4");
        instrument("pids/0/inputchannel", "0");
        instrument("pids/0/output", "3");
        instrument("pids/0/outputchannel", "0");
    }

    // The auxiliary loop through a plant of gain 1 and 100 Hz, which the advisor is told of, with a 1 kHz target.
    void wireFirstOrderLoop() {
        wireAuxiliaryLoop("k 1 bw 100");
        set("dut/source", int64_t{1});
        set("dut/gain", 1.0);
        set("dut/bw", 100.0);
        set("pid/targetbw", 1000.0);
    }

    // The error's variance over samples of the instrument's own error stream.
    static double errorVariance(size_t count) {
        DAQConnection connection("127.0.0.1", server_->port(), QO_API_LEVEL_5);
        connection.connect();
        const std::string path = std::string("/") + kPidDevice + "/pids/0/stream/error";
        connection.subscribe(path);
        auto event = std::make_unique<QOEvent>();
        std::vector<double> values;
        for (int poll = 0; poll < 200 && values.size() < count; ++poll) {
            event->clear();
            connection.pollEvent(event.get(), 100);
            if (event->valueType != QO_VALUE_TYPE_DOUBLE_TS) {
                continue;
            }
            const auto* samples = reinterpret_cast<const QODoubleDataTS*>(event->data);
            for (uint32_t k = 0; k < event->count; ++k) {
                values.push_back(samples[k].value);
            }
        }
        connection.unsubscribe(path);
        double mean = 0.0;
        for (double v : values) {
            mean += v / static_cast<double>(values.size());
        }
        double variance = 0.0;
        for (double v : values) {
            variance += (v - mean) * (v - mean) / static_cast<double>(values.size());
        }
        return values.size() >= count ? variance : NAN;
    }

    void advise(const char* device) {
        module_->set("pidAdvisor/device", std::string(device));
        module_->execute();
        set("calculate", int64_t{1});
        ASSERT_TRUE(eventually([&] { return number("calculate") == 0.0 && number("bw") > 0.0; },
                               std::chrono::seconds(120)));
    }

    std::filesystem::path apiLogFile() const { return folder_.path() / "APIcommands_log.txt"; }
    // The lines of the API command log that name the PID's node.
    std::vector<std::string> apiLogLines(const std::string& node) const {
        std::ifstream in(apiLogFile());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with("set /" + std::string(kPidDevice) + "/pids/0/" + node + " ")) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    static test::SimulatedDataServer* server_;
    test::TempFolder folder_;
    std::shared_ptr<CommandLogFile> apiLog_ = std::make_shared<CommandLogFile>();
    std::unique_ptr<PidAdvisor> module_;
};

test::SimulatedDataServer* PidAdvisorSimTest::server_ = nullptr;

// The end of the log, for a failure's message: how the module's last runs ended.
std::string lastRecords(const test::LogCapture& log) {
    constexpr size_t kShown = 40;
    const auto records = log.records();
    std::string text;
    for (size_t k = records.size() > kShown ? records.size() - kShown : 0; k < records.size(); ++k) {
        text += records[k] + "\n";
    }
    return text;
}

TEST_F(PidAdvisorSimTest, AdvisedPiLoopMeetsItsTargetOnTheInstrument) {
    wireFirstOrderLoop();
    advise(kPidDevice);
    const double p = number("pid/p");
    const double i = number("pid/i");
    EXPECT_GT(p, 0.0);
    EXPECT_GT(i, 0.0);
    EXPECT_NEAR(number("bw"), 1000.0, 200.0);
    EXPECT_EQ(number("stable"), 1.0);
    EXPECT_EQ(number("targetfail"), 0.0);
    // About 10000 samples per period of the loop's bandwidth would need more than the KX2's fastest rate.
    EXPECT_EQ(number("pid/rate"), 426000.0);
    const CoreAdvisorWave step = wave("step");
    // Four points at least to each time scale of the loop: its rise is drawn.
    const std::vector<double>& times = step.getSignal("grid");
    ASSERT_GT(times.size(), 250u);
    EXPECT_LE(times[1] - times[0], 1.0 / (2.0 * M_PI * number("bw")) / 4.0);
    EXPECT_NEAR(step.getSignal("x").back(), 1.0, 1e-3);
    EXPECT_EQ(wave("bode").getSignal("grid").size(), 500u);
    EXPECT_EQ(number("display/freqstop"), wave("bode").getSignal("grid").back());

    // The advice on the instrument: a setpoint step of 0.1 V settles to it, rising as the model predicts.
    instrument("pids/0/p", std::to_string(p));
    instrument("pids/0/i", std::to_string(i));
    instrument("pids/0/rate", "426000");
    instrument("pids/0/enable", "1");
    ASSERT_TRUE(eventually([&] { return std::abs(instrumentValue("pids/0/value")) < 1e-2; }));
    instrument("pids/0/setpoint", "0.1");
    ASSERT_TRUE(eventually([&] { return std::abs(instrumentValue("pids/0/value") - 0.1) < 5e-3; }));
}

// A request soon after a parameter change lands before, during or after the response that the change starts; it
// is never lost, and its advice meets the new target.
TEST_F(PidAdvisorSimTest, ARequestDuringAnAutomaticResponseIsServedAfterIt) {
    wireFirstOrderLoop();
    advise(kPidDevice);
    double target = 1000.0;
    for (const int delay : {0, 1, 2, 4, 8, 16, 32}) {
        SCOPED_TRACE(delay);
        target = target == 400.0 ? 2500.0 : 400.0;
        set("pid/targetbw", target);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        set("calculate", int64_t{1});
        ASSERT_TRUE(eventually([&] { return number("calculate") == 0.0; }, std::chrono::seconds(120)));
        EXPECT_NEAR(number("bw") / target, 1.0, 0.2);
    }
}

TEST_F(PidAdvisorSimTest, TuningLowersTheErrorAndLeavesTheBestGains) {
    // The hum has 9 periods in the 45 ms an evaluation records, so the costs the simplex compares do not hang on
    // the hum's phase (at 22 Hz, one period, the simplex barely moved).
    wireAuxiliaryLoop("k 1 bw 100 hum 0.1 humfreq 200");
    instrument("pids/0/p", "1");
    instrument("pids/0/i", "200");
    instrument("pids/0/d", "1e-07");
    instrument("pids/0/rate", "220000");
    instrument("pids/0/stream/rate", "220000");
    instrument("pids/0/setpoint", "0.1");
    instrument("pids/0/enable", "1");
    const double before = errorVariance(20000);
    ASSERT_GT(before, 0.0);


    const test::LogCapture log;
    module_->set("pidAdvisor/device", std::string(kPidDevice));
    module_->execute();
    set("tune", int64_t{1});
    ASSERT_TRUE(eventually([&] { return instrumentValue("pids/0/stream/rate") == 220000.0; }));
    // The simplex walks away from the poor gains at the pace the instrument's stream allows, raising P or I:
    // give it until a trial's gains would suppress the 200 Hz hum twice as well as the start, |1 + C·P| >= 2.43
    // against 1.22 (the plant is 1/(1 + jf/100)), and that trial's margin was checked: while it is, the
    // instrument holds twice the trial's gains.
    const auto suppression = [](double p, double i) {
        const std::complex<double> jw(0.0, 2.0 * M_PI * 200.0);
        return std::abs(1.0 + (p + i / jw) / (1.0 + jw / (2.0 * M_PI * 100.0)));
    };
    ASSERT_NEAR(suppression(1.0, 200.0), 1.216, 0.001);
    // Not asserted: on a loaded machine the trials may not get there in time.
    const bool suppressedTwice = eventually(
        [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return suppression(instrumentValue("pids/0/p") / 2, instrumentValue("pids/0/i") / 2) >= 2.43;
        },
        std::chrono::seconds(120));
    set("tune", int64_t{0});
    ASSERT_TRUE(eventually([&] {
        const auto records = log.records();
        return std::find(records.begin(), records.end(), "[debug] PID Advisor: tuning interrupted") != records.end();
    })) << lastRecords(log);
    ASSERT_EQ(number("tune"), 0.0);
    // The tuning traffic of the module's own connection stands in the session's API command log: the error
    // stream at 220000 Sa/s, P and I per evaluation (at least the three vertices of the first simplex), never D.
    const std::vector<std::string> rates = apiLogLines("stream/rate");
    ASSERT_FALSE(rates.empty());
    EXPECT_EQ(std::stod(rates.front().substr(rates.front().rfind(' '))), 220000.0) << rates.front();
    EXPECT_GE(apiLogLines("p").size(), 3u);
    EXPECT_EQ(apiLogLines("p").size(), apiLogLines("i").size());
    EXPECT_TRUE(apiLogLines("d").empty()) << apiLogLines("d").front();

    const double after = errorVariance(20000);
    // Each cost is one noisy 45 ms record and the simplex's pace follows the machine's load: a quiet run has
    // quartered the variance within 20 s, a loaded one lowered it by a third in two minutes, and one at the
    // start of a full test run found nothing better in two minutes. Asserted: a drop beyond the noise of the
    // measurement once a trial suppressed the hum twice as well; before that, no loss beyond the noise.
    const std::string gains = "variance before " + std::to_string(before) + ", after " + std::to_string(after) +
                              " with p " + std::to_string(instrumentValue("pids/0/p")) + ", i " +
                              std::to_string(instrumentValue("pids/0/i"));
    if (suppressedTwice) {
        EXPECT_LT(after * 1.2, before) << gains;
    } else {
        EXPECT_LT(after, before * 1.2) << gains;
    }
    // Only the selected gains (mode 3: P and I) were varied, and the instrument keeps the best pair measured.
    EXPECT_EQ(instrumentValue("pids/0/d"), 1e-7);
    // The best pair is written back as the run ends: the instrument holds the pair the log names once the
    // writes arrived.
    std::string kept;
    EXPECT_TRUE(eventually([&] {
        std::ostringstream line;
        line << "[debug] PID tuning keeps P = " << instrumentValue("pids/0/p") << " I = " << instrumentValue("pids/0/i");
        kept = line.str();
        const auto records = log.records();
        return std::find(records.begin(), records.end(), kept) != records.end();
    })) << kept;
}

// While "tune" stays 1 a tuning run that ends is followed by the next; a stop is logged and ends the series
// whenever it comes: during a trial, or as a run ends, after that run's last look at the stop.
TEST_F(PidAdvisorSimTest, AStopEndsTheTuningSeriesWheneverItComes) {
    // P only, from P 0: the simplex cannot move (its steps are 5 % of the start), so each run measures its start
    // twice and ends, and the stops below fall at every point of a run.
    runAuxiliaryLoop("k 1 bw 100", "0", "0", "220000");
    set("pid/mode", int64_t{1});
    module_->set("pidAdvisor/device", std::string(kPidDevice));
    module_->execute();
    const auto count = [](const test::LogCapture& log, const std::string& record) {
        const auto records = log.records();
        return std::count(records.begin(), records.end(), record);
    };
    for (const int delay : {0, 7, 20, 45, 80, 120, 170, 230}) {
        SCOPED_TRACE(delay);
        const test::LogCapture log;
        set("tune", int64_t{1});
        ASSERT_TRUE(eventually([&] { return count(log, "[status] PID tuning ...") >= 2; }, std::chrono::seconds(60)))
            << lastRecords(log);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        set("tune", int64_t{0});
        ASSERT_TRUE(eventually([&] { return count(log, "[debug] PID Advisor: tuning interrupted") == 1; }))
            << lastRecords(log);
        EXPECT_EQ(number("tune"), 0.0);
        const auto runs = count(log, "[status] PID tuning ...");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(count(log, "[status] PID tuning ..."), runs) << lastRecords(log);
    }
}

// A session that ends (the server stops) stops its modules: a tuning run ends with them, or the server's
// stop waits for the whole simplex.
TEST_F(PidAdvisorSimTest, AModuleStopEndsATuningRun) {
    wireAuxiliaryLoop("k 1 bw 100 hum 0.1 humfreq 200");
    instrument("pids/0/p", "1");
    instrument("pids/0/i", "200");
    instrument("pids/0/rate", "220000");
    instrument("pids/0/setpoint", "0.1");
    instrument("pids/0/enable", "1");
    const test::LogCapture log;
    module_->set("pidAdvisor/device", std::string(kPidDevice));
    module_->execute();
    set("tune", int64_t{1});
    const auto trials = [&] {
        const auto records = log.records();
        return std::count_if(records.begin(), records.end(),
                             [](const std::string& record) { return record.find(" P = ") != std::string::npos; });
    };
    ASSERT_TRUE(eventually([&] { return trials() >= 3; }, std::chrono::seconds(60))) << lastRecords(log);
    module_->stop();
    ASSERT_TRUE(eventually([&] { return module_->isFinished(); }, std::chrono::seconds(30))) << lastRecords(log);
    const auto records = log.records();
    EXPECT_NE(std::find(records.begin(), records.end(), "[debug] PID Advisor: tuning interrupted"), records.end())
        << lastRecords(log);
}

TEST_F(PidAdvisorSimTest, ATrialThatTurnsTheIntegralGainsSignIsNeitherWrittenNorKept) {
    // From P 1, I 200 on a plant of gain 1, the pair P 2.33, I -145 (which a loaded tuning run once kept) has a
    // real pole at about +43 /s: its loop runs away too slowly for the record after the write to show it, and
    // that record, with the higher P, looked better than the start's.
    runAuxiliaryLoop("k 1 bw 100 hum 0.1 humfreq 200", "1", "200", "220000");
    DAQConnection connection("127.0.0.1", server_->port(), QO_API_LEVEL_5);
    connection.connect();
    const std::atomic<bool> interrupt{false};
    PidTuner tuner(connection, kPidDevice, 0, control::kModeP | control::kModeI, interrupt);
    const std::vector<double> start = tuner.readGains();
    ASSERT_EQ(start, (std::vector<double>{1.0, 200.0}));

    EXPECT_TRUE(std::isfinite(tuner(start)));
    // The start was the best so far: the instrument holds it at twice its gains, the check of its margin.
    EXPECT_EQ(instrumentValue("pids/0/i"), 400.0);
    EXPECT_EQ(tuner({2.33, -145.0}), std::numeric_limits<double>::infinity());
    EXPECT_EQ(tuner.best(), start);
    EXPECT_EQ(instrumentValue("pids/0/i"), 400.0);
    // A trial on the start's side of zero is written and measured; it suppresses the hum better, so its margin is
    // checked too.
    EXPECT_TRUE(std::isfinite(tuner({2.33, 145.0})));
    EXPECT_EQ(instrumentValue("pids/0/i"), 290.0);
    EXPECT_EQ(tuner.best(), (std::vector<double>{2.33, 145.0}));
}

TEST_F(PidAdvisorSimTest, OnlyGainsStableWithAMarginAreKept) {
    // A plant of gain 2 and 50 Hz behind 0.2 ms, with a hum, at the instrument's own PID rate (whose step adds
    // to the delay): the loop is stable up to P 12.4 or so with I 305. The higher P, the better the hum is
    // suppressed, so the costs lead the simplex to the edge, where the records right after a write looked
    // cheapest.
    runAuxiliaryLoop("k 2 bw 50 delay 0.0002 hum 0.1 humfreq 200", "0.81", "254.5", "100000");
    DAQConnection connection("127.0.0.1", server_->port(), QO_API_LEVEL_5);
    connection.connect();
    const std::atomic<bool> interrupt{false};
    PidTuner tuner(connection, kPidDevice, 0, control::kModeP | control::kModeI, interrupt);
    const std::vector<double> start = tuner.readGains();
    EXPECT_TRUE(std::isfinite(tuner(start)));
    EXPECT_EQ(tuner.kept(), start);
    struct Case {
        const char* name;
        std::vector<double> gains;
    };
    const Case failing[] = {
        {"grows by a third every 50 ms, kept by a run that scored the first 100 ms", {12.5, 305.0}},
        {"oscillates from limit to limit", {12.534, 325.2}},
        {"stable, but unstable at twice the gains", {8.0, 305.0}},
    };
    for (const Case& c : failing) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tuner(c.gains), std::numeric_limits<double>::infinity());
        EXPECT_EQ(tuner.kept(), start);
    }
    // The next trial starts from an oscillating loop: it is scored once that has died away, and it suppresses
    // the hum better than the start.
    const std::vector<double> margined{5.0, 305.0};
    EXPECT_TRUE(std::isfinite(tuner(margined)));
    EXPECT_EQ(tuner.kept(), margined);
}

// Every family's PID has the nodes the advisor reads: its input, channel, the demodulator's filter and the
// scaling of the input behind it. The advice is made of what the instrument holds.
TEST_F(PidAdvisorSimTest, AdviceOnEveryFamilyWithAPid) {
    for (const char* device : {kJxrDevice, kRqDevice}) {
        SCOPED_TRACE(device);
        module_->stop();
        module_ = std::make_unique<PidAdvisor>(nullptr, ModuleServer{"127.0.0.1", server_->port(), 5, apiLog_},
                                               ModuleFolders{folder_.path().string(), ""});
        module_->start();
        instrument("demods/1/order", "4", device);
        instrument("pids/0/inputchannel", "1", device);
        set("pid/mode", int64_t{3});
        set("dut/source", int64_t{1});
        set("dut/bw", 100.0);
        set("pid/targetbw", 1000.0);
        advise(device);
        EXPECT_EQ(text("error"), "");
        EXPECT_GT(number("pid/p"), 0.0);
        EXPECT_GT(number("pid/i"), 0.0);
        EXPECT_EQ(number("stable"), 1.0);
        // Auto bandwidth set demodulator 1's filter, of the order it has, to five times the target (in the
        // family's steps).
        const double tc = control::convertTcBw3dB(4, 5000.0);
        EXPECT_NEAR(instrumentValue("demods/1/timeconstant", device), tc, 1e-3 * tc);
    }
}

TEST_F(PidAdvisorSimTest, AnAdvisorThatCannotReadTheInstrumentSaysSo) {
    // The PID reads a demodulator the RQ does not have: no advice, and the reason where the page shows it.
    instrument("pids/1/inputchannel", "7", kRqDevice);
    set("index", int64_t{1});
    module_->set("pidAdvisor/device", std::string(kRqDevice));
    const double p = number("pid/p");
    module_->execute();
    set("calculate", int64_t{1});
    ASSERT_TRUE(eventually([&] { return number("calculate") == 0.0 && !text("error").empty(); },
                           std::chrono::seconds(60)));
    EXPECT_NE(text("error").find("Could not access device in PID advisor"), std::string::npos) << text("error");
    EXPECT_NE(text("error").find("demods/7"), std::string::npos) << text("error");
    EXPECT_EQ(number("pid/p"), p);

    // Once the PID reads a demodulator the instrument has, the advice comes and the message goes.
    instrument("pids/1/inputchannel", "0", kRqDevice);
    set("calculate", int64_t{1});
    ASSERT_TRUE(eventually([&] { return number("calculate") == 0.0 && text("error").empty(); },
                           std::chrono::seconds(120)));
    EXPECT_NE(number("pid/p"), p);
}

TEST_F(PidAdvisorSimTest, AdviseOnAPllSetsThePllFilterNotTheDemodulators) {
    const double demodulator = instrumentValue("demods/0/timeconstant", kPllDevice);
    set("pid/type", std::string("PLL"));
    set("dut/source", int64_t{4});
    set("pid/targetbw", 1000.0);
    advise(kPllDevice);
    EXPECT_EQ(instrumentValue("demods/0/timeconstant", kPllDevice), demodulator);
    EXPECT_NE(instrumentValue("plls/0/timeconstant", kPllDevice), 1e-4);
    EXPECT_EQ(number("pid/rate"), 1842105.2631578948);
}

}  // namespace
}  // namespace kelvor
