/*
 * Pins down the JSON text that CalibTraces::writeJson() produces, byte for byte where the layout
 * matters and by fragments elsewhere. The tests build a record, often from exampleRecord(), turn
 * it into text with jsonOf() and compare it with a golden file, a literal or expected lines. Exact
 * text alone does not prove valid JSON, so several tests also hand it to Python through
 * pythonLoads(). The rest covers names and separators that depend on the mode, traces left out
 * because they are not valid, and an invalid mode.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "base/Exception.hpp"
#include "impedance/ImpedanceCalibration.hpp"
#include "support/CheckoutPaths.hpp"

namespace kelvor {
namespace {

std::string jsonOf(const CalibTraces& traces) {
    // The buffer starts with a stray byte, so a writer that appended instead of replacing the
    // contents would fail the exact comparisons.
    std::vector<uint8_t> bytes{'x'};
    traces.writeJson(bytes);
    return {bytes.begin(), bytes.end()};
}

// The example record of a mode SO calibration with two points after its first two steps.
CalibTraces exampleRecord() {
    // Fields left unset here show up in the expected text as defaults, such as SHORTRL [0, 0] and
    // the gains of 1. The load traces are not filled, and the text has no entry for them.
    CalibTraces traces;
    traces.mode = IMPEDANCE_CALIB_SO;
    traces.time = "2019/05/14 10:20:30";
    traces.device = "dev1234";
    traces.compDelay = {1.2e-9, 3.4e-9};
    CalibTraceEntry entry("", 2);
    entry.voltageRanges = {1.0F};
    entry.currentRanges = {0.01F};
    entry.openRC = {1e18, 0};
    entry.loadRC = {1000, 6.57e-15};
    entry.open2TRC = {1e18, 0};
    entry.load2TRC = {1000, 6.57e-15};
    entry.frequency = {1000, 10000};
    entry.openTrace = {{250000, -2.4e9}, {25000, -2.4e8}};
    entry.shortTrace = {{0.0012, 0.00034}, {0.0013, 0.0034}};
    entry.commonModeTrace = {{1.5e-5, 2e-6}, {1.5e-5, 2.1e-6}};
    entry.short2PtTrace = {{0.052, 0.0031}, {0.052, 0.031}};
    traces.entries.push_back(entry);
    return traces;
}

// List elements are parted by " ,", but the two parts of a pair by ", ". START, STOP and POINTS
// are not set by exampleRecord(); they match its first and last frequency and the number of
// points. The current range 0.01F appears as 0.0099999998, the nearest float to eight significant
// digits.
const char* const kExampleText = R"({
  "HEADER":
  {
    "MODE": "SO",
    "VERSION": 1,
    "TIME": "2019/05/14 10:20:30",
    "DEVICE": "dev1234",
    "COMMENT": "",
    "PREAMP": "",
    "LASTINTERNALCALIB": "",
    "START": 1000,
    "STOP": 10000,
    "POINTS": 2,
    "COMPDELAY": [1.2e-09 ,3.4e-09]
  },
  "TRACES":
  [
    {
      "CONDITION":
      {
        "FLAGS": 0,
        "VOLTAGECHANNEL": 0,
        "VOLTAGERANGES": [1],
        "CURRENTCHANNEL": 0,
        "CURRENTRANGES": [0.0099999998],
        "OUTPUTCHANNEL": 0,
        "EXTVOLTAGEGAIN": 1,
        "EXTCURRENTGAIN": 1,
        "VOLTAGEOFFSET": 0,
        "CURRENTOFFSET": 0,
        "SHORTRL": [0, 0],
        "OPENRC": [1e+18, 0],
        "LOADRC": [1000, 6.57e-15],
        "SHORT2TRL": [0, 0],
        "OPEN2TRC": [1e+18, 0],
        "LOAD2TRC": [1000, 6.57e-15]
      },
      "TRACE":
      {
        "FREQUENCY": [1000 ,10000],
        "OPEN": [[250000, -2.4e+09] ,[25000, -2.4e+08]],
        "SHORT": [[0.0012, 0.00034] ,[0.0013, 0.0034]],
        "COMMONMODE": [[1.5e-05, 2e-06] ,[1.5e-05, 2.1e-06]],
        "SHORT2PT": [[0.052, 0.0031] ,[0.052, 0.031]]
      }
    }
  ]
}
)";

bool pythonLoads(const std::string& text) {
    const auto path = std::filesystem::temp_directory_path() / ("calibration_" + std::to_string(::getpid()) + ".json");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before Python opens it. The process id in the name keeps test processes running at the same
    // time apart.
    std::ofstream(path, std::ios::binary) << text;
    const std::string command =
        "/usr/bin/python3 -c \"import json,sys; json.load(open(sys.argv[1]))\" " + path.string();
    // Python exits with a nonzero status when json.load() raises, and the shell does so when the
    // interpreter is not at that path. The test therefore needs /usr/bin/python3.
    const int status = std::system(command.c_str());
    std::filesystem::remove(path);
    return status == 0;
}

TEST(CalibrationJsonTest, EmptyRecordIsTheEightLineGolden) {
    std::ifstream golden(test::sourceDir() / "tests/impedance/golden/empty_record.json", std::ios::binary);
    const std::string expected{std::istreambuf_iterator<char>(golden), {}};
    // A golden file that cannot be opened reads as an empty string; this stops the test there with
    // a clear cause.
    ASSERT_FALSE(expected.empty());
    CalibTraces traces;
    traces.mode = 99;  // the header is not written without entries, so no mode check either
    EXPECT_EQ(jsonOf(traces), expected);
}

TEST(CalibrationJsonTest, ExampleRecordHasTheInstrumentsLayoutAndIsJson) {
    const std::string text = jsonOf(exampleRecord());
    EXPECT_EQ(text, kExampleText);
    EXPECT_TRUE(pythonLoads(text));
}

TEST(CalibrationJsonTest, TraceNamesOrderAndSeparators) {
    struct Case {
        const char* name;
        uint32_t mode;
        bool measured;
        std::vector<std::string> lines;
    };
    // Mode LLL names the three standards LOAD2, LOAD1 and LOAD0 in that order. With nothing
    // measured, FREQUENCY is the last member and must have no comma before the closing brace.
    const std::vector<Case> cases{
        {"three loads", IMPEDANCE_CALIB_LLL, true,
         {"\"FREQUENCY\": [1 ,2],", "\"LOAD2\": [[1, 0] ,[1, 0]],", "\"LOAD1\": [[1, 0] ,[1, 0]],",
          "\"LOAD0\": [[1, 0] ,[1, 0]],", "\"COMMONMODE\": [[1, 0] ,[1, 0]],", "\"SHORT2PT\": [[1, 0] ,[1, 0]],",
          "\"LOAD2PT\": [[1, 0] ,[1, 0]]"}},
        {"nothing measured", IMPEDANCE_CALIB_SOL, false, {"\"FREQUENCY\": [1 ,2]", "}"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CalibTraces traces;
        traces.mode = c.mode;
        CalibTraceEntry entry("", 2);
        entry.frequency = {1, 2};
        if (c.measured) {
            for (ComplexTrace* trace : {&entry.shortTrace, &entry.openTrace, &entry.loadTrace,
                                        &entry.commonModeTrace, &entry.short2PtTrace, &entry.load2PtTrace}) {
                trace->assign(2, {1.0, 0.0});
            }
        }
        traces.entries.push_back(entry);
        const std::string text = jsonOf(traces);
        std::size_t at = text.find("\"FREQUENCY\"");
        // Compares the start of a line, then moves to the first non-blank character of the next
        // one, so indentation is ignored. A comma after the last trace would pass this prefix
        // check, but Python rejects it.
        for (const std::string& line : c.lines) {
            EXPECT_EQ(text.substr(at, line.size()), line);
            at = text.find_first_not_of(' ', text.find('\n', at) + 1);
        }
        EXPECT_TRUE(pythonLoads(text));
    }
}

TEST(CalibrationJsonTest, NumbersStringsAndNotFinitePartsStayJson) {
    CalibTraces traces = exampleRecord();
    traces.comment = "a \"quoted\"\nline";
    CalibTraceEntry& entry = traces.entries[0];
    entry.extCurrentGain = 10000.0F;
    // As a float this is about 9.99999975e-06, which gives 9.9999997e-06 at eight significant
    // digits.
    entry.currentRanges = {0.00001F};
    // An imaginary part that is not finite makes the trace invalid: "nan" or "inf" would not be JSON.
    entry.shortTrace[1] = {0.0013, std::numeric_limits<double>::quiet_NaN()};
    entry.openTrace[0] = {250000, std::numeric_limits<double>::infinity()};
    // No particular text is expected for this frequency; the output as a whole must still load as
    // JSON.
    entry.frequency[1] = std::numeric_limits<double>::quiet_NaN();
    const std::string text = jsonOf(traces);
    EXPECT_NE(text.find("\"COMMENT\": \"a \\\"quoted\\\"\\nline\","), std::string::npos);
    EXPECT_NE(text.find("\"EXTCURRENTGAIN\": 10000,"), std::string::npos);
    EXPECT_NE(text.find("\"CURRENTRANGES\": [9.9999997e-06],"), std::string::npos);
    EXPECT_EQ(text.find("\"SHORT\""), std::string::npos);
    EXPECT_EQ(text.find("\"OPEN\""), std::string::npos);
    // One bad point drops its own trace, and the other traces of the entry are still written.
    EXPECT_NE(text.find("\"COMMONMODE\""), std::string::npos);
    EXPECT_TRUE(pythonLoads(text));
}

TEST(CalibrationJsonTest, InvalidModeLeavesTheOutputAlone) {
    CalibTraces traces = exampleRecord();
    // The example record has an entry, so the mode is checked here, unlike in the empty record.
    // The exception must come before the output is touched.
    traces.mode = 2;
    std::vector<uint8_t> bytes{'k', 'e', 'p', 't'};
    EXPECT_THROW(traces.writeJson(bytes), QOException);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "kept");
}

}  // namespace
}  // namespace kelvor
