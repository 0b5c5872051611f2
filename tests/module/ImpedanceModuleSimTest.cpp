// The impedance module as a user drives it, against the simulator's impedance unit: references and devices
// under test are put at the terminals through the simulator's control port.
#include "module/ImpedanceModule.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "base/HexText.hpp"
#include "base/LogCapture.hpp"
#include "base/TempFolder.hpp"
#include "datafile/TargetWriteLock.hpp"
#include "daq/DAQConnection.hpp"
#include "module/ModuleTestServer.hpp"
#include "node/Data.hpp"
#include "node/NodeTree.hpp"
#include "node/Samples.hpp"
#include "sim/ImpedanceFrontEnd.hpp"
#include "support/SimulatedDataServer.hpp"

namespace kelvor {
namespace {

using test::eventually;
using Complex = std::complex<double>;

constexpr const char* kImpedanceDevice = "dev3001";
constexpr double kUserConditionRanges[2] = {0.01, 1.0};  // the user condition's current and voltage range

// One simulated instrument with its impedance option for the whole suite: a calibration takes a while.
template <const char* DeviceType>
class ImpedanceModuleSimFixture : public testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new test::SimulatedDataServer({"--device", std::string(DeviceType) + "@" + kImpedanceDevice});
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        previousFolder_ = std::filesystem::current_path();
        // The calibration file is written in the working directory.
        std::filesystem::current_path(folder_.path());
        module_ = std::make_unique<ImpedanceModule>(nullptr, ModuleServer{"127.0.0.1", server_->port(), 5},
                                                    ModuleFolders{folder_.path().string(), ""});
        module_->start();
        module_->execute();
        setText("device", kImpedanceDevice);
        ASSERT_TRUE(eventually([&] { return number("freq/stop") > 0.0; }));
        set("freq/start", 1000.0);
        set("freq/stop", 1e6);
        set("freq/samplecount", int64_t{13});
        set("mode", int64_t{7});
        ASSERT_TRUE(eventually([&] { return number("expectedstatus") == 7.0; }));
    }
    void TearDown() override {
        module_->stop();
        module_.reset();
        std::filesystem::current_path(previousFolder_);
    }

    template <typename Value>
    void set(const std::string& name, Value value) {
        module_->set("impedanceModule/" + name, value);
    }
    void setText(const std::string& name, const std::string& value) {
        module_->set("impedanceModule/" + name, value);
    }
    double number(const std::string& name) {
        DAQNodeTree tree;
        module_->get("impedanceModule/" + name, tree);
        const qoNodePtr& node = tree["/" + name];
        if (auto* integer = dynamic_cast<qoData<CoreInteger>*>(node.get())) {
            return static_cast<double>(integer->getLastValue().value);
        }
        return static_cast<qoData<CoreDouble>&>(*node).getLastValue().value;
    }
    std::string text(const std::string& name) {
        DAQNodeTree tree;
        module_->get("impedanceModule/" + name, tree);
        return static_cast<qoData<std::string>&>(*tree["/" + name]).getLastValue();
    }
    static void putAtTerminals(const std::string& dut) { server_->control(std::string("dut ") + kImpedanceDevice + " " + dut); }
    static std::string instrumentValue(const std::string& relative) {
        return server_->control(std::string("value /") + kImpedanceDevice + relative);
    }

    // Measures one step with the reference at the terminals; true when the step succeeded.
    bool measureStep(int64_t step, const std::string& reference,
                     std::chrono::seconds limit = std::chrono::seconds(240)) {
        putAtTerminals(reference);
        set("step", step);
        set("calibrate", int64_t{1});
        EXPECT_TRUE(eventually([&] { return number("calibrate") == 0.0; }, limit))
            << text("message");
        return (static_cast<int64_t>(number("status")) & (int64_t{1} << step)) != 0;
    }
    // The step's message gives both estimates of its standard as numbers.
    void expectEstimates(const char* resistance, const char* reactive) {
        const std::string message = text("message");
        for (const char* name : {resistance, reactive}) {
            EXPECT_NE(message.find(std::string(name) + " = "), std::string::npos) << message;
        }
        EXPECT_EQ(message.find("NaN"), std::string::npos) << message;
        EXPECT_EQ(message.find("not estimated"), std::string::npos) << message;
    }
    void calibrateOpenLoad() {
        ASSERT_TRUE(measureStep(1, "open")) << text("message");
        expectEstimates("Rp", "Cp");
        ASSERT_TRUE(measureStep(2, "load")) << text("message");
        expectEstimates("Rp", "Cp");
        ASSERT_EQ(number("status"), 7.0);
    }
    void calibrateShortOpenLoad() {
        ASSERT_TRUE(measureStep(0, "short")) << text("message");
        expectEstimates("Rs", "Ls");
        calibrateOpenLoad();
    }
    // After a transfer: the instrument holds a valid user calibration named by its time and comment.
    static void expectValidUserCalibration(const std::string& comment) {
        EXPECT_EQ(instrumentValue("/imps/0/calib/user/valid"), "1");
        const std::string info = instrumentValue("/imps/0/calib/user/info");
        EXPECT_EQ(info.rfind("User calibration of ", 0), 0u) << info;
        EXPECT_NE(info.find(": " + comment), std::string::npos) << info;
    }
    bool transfer() {
        set("todevice", int64_t{1});
        EXPECT_TRUE(eventually([&] { return number("todevice") == 0.0; }, std::chrono::seconds(60)));
        return text("message").find("Transfer to device succeeded.") != std::string::npos;
    }

    // The mean of the impedance samples taken at the frequency (the oscillator is set first).
    static Complex readImpedance(double frequency) {
        DAQConnection connection("127.0.0.1", server_->port(), QO_API_LEVEL_5);
        connection.connect();
        const std::string sample = std::string("/") + kImpedanceDevice + "/imps/0/sample";
        connection.setDouble(std::string("/") + kImpedanceDevice + "/oscs/0/freq", frequency);
        connection.subscribe(sample);
        Complex sum;
        int count = 0;
        for (int attempt = 0; attempt < 50 && count < 20; ++attempt) {
            DAQNodeTree tree;
            connection.poll(0.05, 100, tree, 0, 1);
            const auto found = tree.find(sample);
            if (found == tree.end()) {
                continue;
            }
            for (const auto& chunk : static_cast<qoData<CoreImpedanceSample>&>(*found->second).chunks) {
                for (const CoreImpedanceSample& point : chunk->data) {
                    if (point.frequency == frequency) {
                        sum += Complex(point.realz, point.imagz);
                        ++count;
                    }
                }
            }
        }
        connection.unsubscribe(sample);
        EXPECT_GT(count, 0) << "no sample at " << frequency << " Hz";
        return count > 0 ? sum / static_cast<double>(count) : Complex();
    }

    static test::SimulatedDataServer* server_;
    test::TempFolder folder_;
    std::filesystem::path previousFolder_;
    std::unique_ptr<ImpedanceModule> module_;
};

template <const char* DeviceType>
test::SimulatedDataServer* ImpedanceModuleSimFixture<DeviceType>::server_ = nullptr;

constexpr char kRq[] = "RQIA";
constexpr char kKx2[] = "KX2LI:IA";
using ImpedanceModuleSimTest = ImpedanceModuleSimFixture<kRq>;
using ImpedanceModuleKx2SimTest = ImpedanceModuleSimFixture<kKx2>;

double impedancePhaseErrorDegrees(Complex got, Complex want) {
    return std::abs(std::arg(got / want)) * 180.0 / std::numbers::pi;
}

TEST_F(ImpedanceModuleSimTest, UserCalibrationMakesAResistorAndACapacitorReadTrue) {
    const std::vector<double> frequencies{1e3, 3.3e3, 1e4, 4.7e4, 1e5, 2.2e5, 1e6};
    const SimImpedanceRanges ranges{kUserConditionRanges[0], kUserConditionRanges[1]};
    calibrateShortOpenLoad();

    // Uncalibrated (the user calibration is off until the transfer): the front end's error shows.
    const SimDeviceUnderTest resistor = SimDeviceUnderTest::parse("r 1000");
    putAtTerminals("r 1000");
    for (const double f : {1e3, 1e6}) {
        SCOPED_TRACE(f);
        const Complex raw = readImpedance(f);
        const Complex model = simFrontEndReading(resistor, f, ranges);
        EXPECT_LT(std::abs(raw / model - 1.0), 1e-3);
        EXPECT_GT(std::abs(std::abs(raw) / 1000.0 - 1.0), 0.01);
    }

    setText("comment", "bench \"A\"");
    ASSERT_TRUE(transfer()) << text("message");
    expectValidUserCalibration("bench \"A\"");
    // The file in the working directory is what the instrument received.
    std::ifstream file(folder_.path() / "UserCalibration_dev3001.json", std::ios::binary);
    const std::string written{std::istreambuf_iterator<char>(file), {}};
    ASSERT_FALSE(written.empty());
    const std::vector<uint8_t> received = fromHex(server_->control(std::string("hexvalue /") + kImpedanceDevice +
                                                                  "/imps/0/calib/user/data"));
    EXPECT_EQ(std::string(received.begin(), received.end()), written);
    EXPECT_EQ(std::system(("/usr/bin/python3 -c \"import json,sys; json.load(open(sys.argv[1]))\" " +
                           (folder_.path() / "UserCalibration_dev3001.json").string())
                              .c_str()),
              0);
    // A second transfer sends the same document: the ranges are not appended again.
    ASSERT_TRUE(transfer()) << text("message");
    std::ifstream again(folder_.path() / "UserCalibration_dev3001.json", std::ios::binary);
    const std::string rewritten{std::istreambuf_iterator<char>(again), {}};
    const auto withoutTime = [](std::string document) {
        const std::size_t at = document.find("\"TIME\"");
        return document.erase(at, document.find('\n', at) - at);
    };
    EXPECT_EQ(withoutTime(rewritten), withoutTime(written));
    EXPECT_NE(rewritten.find("\"CURRENTRANGES\": [0.0099999998],"), std::string::npos);
    for (const char* enable : {"/imps/0/calib/user/enable", "/imps/0/calib/internal/enable", "/imps/0/enable",
                               "/imps/0/auto/inputrange", "/imps/0/auto/bw"}) {
        SCOPED_TRACE(enable);
        EXPECT_EQ(instrumentValue(enable), "1");
    }

    for (const double f : frequencies) {
        SCOPED_TRACE(f);
        const Complex z = readImpedance(f);
        EXPECT_LT(std::abs(std::abs(z) / 1000.0 - 1.0), 1e-3) << z;
        EXPECT_LT(impedancePhaseErrorDegrees(z, 1000.0), 0.1) << z;
    }
    putAtTerminals("c 100e-12");
    const SimDeviceUnderTest capacitor = SimDeviceUnderTest::parse("c 100e-12");
    for (const double f : frequencies) {
        SCOPED_TRACE(f);
        const Complex want = capacitor.impedance(f);
        EXPECT_LT(std::abs(std::abs(readImpedance(f)) / std::abs(want) - 1.0), 5e-3);
    }
}

// A KX2 measures the current through its transimpedance amplifier, whose gains the calibration sets, and
// holds its drive as a fraction of the output's range.
TEST_F(ImpedanceModuleKx2SimTest, UserCalibrationThroughTheAmplifierMakesAResistorReadTrue) {
    server_->control(std::string("node /") + kImpedanceDevice + "/sigouts/0/range 10");
    putAtTerminals("short");
    set("step", int64_t{0});
    set("calibrate", int64_t{1});
    ASSERT_TRUE(eventually([&] { return number("progress") > 0.0 && number("calibrate") == 1.0; },
                           std::chrono::seconds(120)))
        << text("message");
    // The short's drive: 0.5 x 50 ohm x 10 mA = 0.25 V of the 10 V range.
    EXPECT_NEAR(std::stod(instrumentValue("/sigouts/0/amplitudes/0")), 0.025, 1e-9);
    EXPECT_EQ(instrumentValue("/zctrls/0/tamp/0/currentgain"), "100");
    ASSERT_TRUE(eventually([&] { return number("calibrate") == 0.0; }, std::chrono::seconds(240)));
    ASSERT_EQ(number("status"), 1.0) << text("message");
    expectEstimates("Rs", "Ls");
    calibrateOpenLoad();

    setText("comment", "with TA");
    ASSERT_TRUE(transfer()) << text("message");
    expectValidUserCalibration("with TA");
    putAtTerminals("r 1000");
    for (const double f : {1e3, 1e5, 1e6}) {
        SCOPED_TRACE(f);
        const Complex z = readImpedance(f);
        EXPECT_LT(std::abs(std::abs(z) / 1000.0 - 1.0), 1e-3) << z;
        EXPECT_LT(impedancePhaseErrorDegrees(z, 1000.0), 0.1) << z;
    }
    // The voltage is measured at signal input 2: in another range of it the calibration does not apply.
    server_->control(std::string("node /") + kImpedanceDevice + "/sigins/1/range 0.3");
    const Complex other = readImpedance(1e3);
    const SimDeviceUnderTest resistor = SimDeviceUnderTest::parse("r 1000");
    EXPECT_LT(std::abs(other / simFrontEndReading(resistor, 1e3, {0.01, 0.3}) - 1.0), 1e-3) << other;
    server_->control(std::string("node /") + kImpedanceDevice + "/sigins/1/range 1");
}

TEST_F(ImpedanceModuleSimTest, AWrongLoadIsRefusedAndTheStepStaysUnmeasured) {
    ASSERT_TRUE(measureStep(0, "short")) << text("message");
    EXPECT_FALSE(measureStep(2, "r 1200"));
    EXPECT_NE(text("message").find("Calibration failed. Measurement value out of tolerance."), std::string::npos)
        << text("message");
    EXPECT_EQ(number("status"), 1.0);

    // A sweep of fewer points than the calibration holds would leave points unmeasured.
    set("freq/samplecount", int64_t{7});
    EXPECT_FALSE(measureStep(1, "open"));
    EXPECT_NE(text("message").find("brought no grid for every calibration point."), std::string::npos)
        << text("message");
    set("freq/samplecount", int64_t{13});

    // A data server that fails a read while a step is prepared fails the step; the module goes on.
    server_->control(std::string("failread /") + kImpedanceDevice + "/imps/0/output/select on");
    EXPECT_FALSE(measureStep(1, "open"));
    server_->control(std::string("failread /") + kImpedanceDevice + "/imps/0/output/select off");
    EXPECT_NE(text("message").find("Calibration failed. "), std::string::npos) << text("message");
    EXPECT_TRUE(measureStep(0, "short")) << text("message");
}

TEST_F(ImpedanceModuleSimTest, ASweepWithoutOneOfItsSignalsFailsTheStep) {
    // Demodulator 3 is off: the voltage demodulator's sweep brings nothing.
    server_->control(std::string("node /") + kImpedanceDevice + "/imps/0/voltage/demodselect 3");
    const bool measured = measureStep(0, "short");
    server_->control(std::string("node /") + kImpedanceDevice + "/imps/0/voltage/demodselect 1");
    EXPECT_FALSE(measured);
    const std::string message = text("message");
    EXPECT_NE(message.find("Calibration failed. The sweep"), std::string::npos) << message;
    EXPECT_NE(message.find("/dev3001/demods/3/sample"), std::string::npos) << message;
}

TEST_F(ImpedanceModuleSimTest, InterruptionsLeaveTheInstrumentAsBefore) {
    const std::string rangeBefore = instrumentValue("/currins/0/range");
    const std::string amplitudeBefore = instrumentValue("/sigouts/0/amplitudes/0");
    const std::string userEnableBefore = instrumentValue("/imps/0/calib/user/enable");
    putAtTerminals("short");
    set("step", int64_t{0});
    set("calibrate", int64_t{1});
    ASSERT_TRUE(eventually([&] { return number("progress") > 0.0 && number("calibrate") == 1.0; },
                           std::chrono::seconds(60)));
    setText("comment", "stop");
    ASSERT_TRUE(eventually([&] { return number("calibrate") == 0.0; }, std::chrono::seconds(30)));
    EXPECT_NE(text("message").find("Calibration interrupted."), std::string::npos) << text("message");
    EXPECT_EQ(number("status"), 0.0);
    EXPECT_EQ(instrumentValue("/currins/0/range"), rangeBefore);
    EXPECT_EQ(instrumentValue("/sigouts/0/amplitudes/0"), amplitudeBefore);
    EXPECT_EQ(instrumentValue("/imps/0/calib/user/enable"), userEnableBefore);

    // A transfer stopped at a block: the instrument keeps its calibration data and enables. The transfer writes
    // the local file before the instrument's; another writer of that file holds it, so the transfer waits
    // there, past the point where the module took the user's earlier settings, while the user types.
    calibrateShortOpenLoad();
    // Where the calibration file should go stands a folder: the user is told, the instrument still served.
    std::filesystem::create_directory(folder_.path() / "UserCalibration_dev3001.json");
    const auto calibrationData = [] {
        return server_->control(std::string("hexvalue /") + kImpedanceDevice + "/imps/0/calib/user/data");
    };
    {
        const std::string dataBefore = calibrationData();
        const std::string enableBeforeTransfer = instrumentValue("/imps/0/calib/user/enable");
        const std::string earlier = text("message");
        const test::LogCapture log(logging::status);
        {
            const TargetWriteLock otherWriter("UserCalibration_dev3001.json");
            set("todevice", int64_t{1});
            ASSERT_TRUE(eventually([&] {
                const std::vector<std::string> records = log.records();
                return std::find(records.begin(), records.end(), "[status] Transfer to device ...") != records.end();
            }));
            setText("comment", "typed while the transfer runs");
        }
        ASSERT_TRUE(eventually([&] { return number("todevice") == 0.0; }, std::chrono::seconds(60)));
        const std::string message = text("message");
        ASSERT_EQ(message.compare(0, earlier.size(), earlier), 0) << message;
        const std::string added = message.substr(earlier.size());
        EXPECT_NE(added.find("Transfer to device ...\n"), std::string::npos) << added;
        EXPECT_NE(added.find("\nTransfer to device. File download interrupted."), std::string::npos) << added;
        EXPECT_EQ(added.find("Transfer to device succeeded."), std::string::npos) << added;
        EXPECT_EQ(calibrationData(), dataBefore);
        EXPECT_EQ(instrumentValue("/imps/0/calib/user/enable"), enableBeforeTransfer);
    }

    EXPECT_TRUE(transfer()) << text("message");
    EXPECT_NE(text("message").find("The calibration file UserCalibration_dev3001.json could not be written."),
              std::string::npos)
        << text("message");
    EXPECT_EQ(instrumentValue("/imps/0/calib/user/enable"), "1");
}

// The internal calibration of an RQ: short, 1 kohm and 1 Mohm at the terminals, each step sweeping every one
// of the 36 range conditions it needs (four-terminal, then two-terminal), then the record of all 36 in the
// instrument's internal calibration node and in its file.
TEST_F(ImpedanceModuleSimTest, InternalCalibrationMeasuresEveryConditionAndReachesTheInstrument) {
    set("freq/samplecount", int64_t{5});
    set("mode", int64_t{16});
    ASSERT_TRUE(eventually([&] { return number("expectedstatus") == 13.0; }));
    // A step sweeps once per condition and terminal kind that needs it.
    const std::chrono::seconds limit(1200);
    ASSERT_TRUE(measureStep(0, "short", limit)) << text("message");
    ASSERT_TRUE(measureStep(2, "load", limit)) << text("message");
    ASSERT_TRUE(measureStep(3, "parallel r 1e6 c 6.57e-15", limit)) << text("message");
    ASSERT_EQ(number("status"), 13.0);
    EXPECT_NE(text("message").find("2T measurement "), std::string::npos) << "the two-terminal pass ran";

    ASSERT_TRUE(transfer()) << text("message");
    std::ifstream file(folder_.path() / "InternalCalibration_dev3001.json", std::ios::binary);
    const std::string written{std::istreambuf_iterator<char>(file), {}};
    const std::vector<uint8_t> received = fromHex(server_->control(std::string("hexvalue /") + kImpedanceDevice +
                                                                  "/imps/0/calib/internal/data"));
    EXPECT_EQ(std::string(received.begin(), received.end()), written);
    std::size_t conditions = 0;
    for (std::size_t at = written.find("\"CONDITION\""); at != std::string::npos;
         at = written.find("\"CONDITION\"", at + 1)) {
        ++conditions;
    }
    EXPECT_EQ(conditions, 36u);
    EXPECT_EQ(std::system(("/usr/bin/python3 -c \"import json,sys; json.load(open(sys.argv[1]))\" " +
                           (folder_.path() / "InternalCalibration_dev3001.json").string())
                              .c_str()),
              0);
    EXPECT_EQ(instrumentValue("/imps/0/calib/internal/enable"), "1");
    EXPECT_EQ(instrumentValue("/imps/0/calib/internal/valid"), "1");
    const std::string info = instrumentValue("/imps/0/calib/internal/info");
    EXPECT_EQ(info.rfind("Internal calibration of ", 0), 0u) << info;
}

}  // namespace
}  // namespace kelvor
