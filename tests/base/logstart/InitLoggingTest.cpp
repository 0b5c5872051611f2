/*
 * Takes logging through its whole life in one test: a record before the start, two
 * initialisations, a hidden and a shown record, and two shutdowns. Both console streams are
 * captured, and the log folder is read at the end.
 */
#include "base/Logging.hpp"

#include "base/TempFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>

namespace kelvor::logging {
namespace {

namespace fs = std::filesystem;

TEST(InitLogging, ConsoleAndFileSinksOnceEvenWhenCalledTwice) {
    test::TempFolder base;
    const auto folder = base.path() / "Norvale" / "Velmar" / "qoWebServerLog";

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    QO_LOG(status) << "before start";  // Boost's own console sink must not print it
    const bool first = initLogging("qoWebServer", base.path().string());
    // The second call must report success without adding sinks, as a second set would write the
    // record twice.
    const bool second = initLogging("qoWebServer", base.path().string());
    // At level 2 debug records pass and info records do not.
    setLogLevel(2);
    QO_LOG(info) << "hidden";
    QO_LOG(debug) << "shown once";
    shutdownLogging();
    QO_LOG(status) << "after shutdown";
    shutdownLogging();
    // The captures end after the second shutdown, so the records logged before the start and after
    // shutdown would show here if a sink had taken them.
    const std::string console = testing::internal::GetCapturedStderr();
    const std::string announced = testing::internal::GetCapturedStdout();

    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    EXPECT_EQ(announced, "Will log to directory '" + folder.string() + "'\n");
    // regex_match must cover the whole text, so one extra record fails the check.
    EXPECT_TRUE(std::regex_match(
        console, std::regex(R"(\d\d:\d\d\.\d\d\.\d{6} \[0x[0-9a-f]+\] \[0\] \[debug\] shown once\n)")))
        << console;

    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        files.push_back(entry.path());
    }
    // Directory order is unspecified; sorting puts the probe file first and the file with the
    // record second.
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 2U) << "one log file and the probe file";
    EXPECT_EQ(files[0].filename(), "qoWebServerLog.log");
    std::ifstream log(files[1]);
    const std::string written{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
    EXPECT_TRUE(std::regex_match(
        written,
        std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d\.\d\d\.\d{6} \[0x[0-9a-f]+\] \[0\] \[debug\] shown once\n)")))
        << written;
}

}  // namespace
}  // namespace kelvor::logging
