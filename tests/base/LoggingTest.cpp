/*
 * Checks the logging from the QO_LOG macro to the text that the sinks write. The tests put console
 * sinks on string streams and file sinks into temporary folders, log records, and compare the
 * resulting lines with patterns. All sinks hang on one process-wide core and share one threshold,
 * so the LoggingTest fixture takes its sinks off again and resets the level after each test.
 * Further tests cover the choice of the log folder with its fallbacks, and threads that log while
 * sinks come and go.
 */
#include "base/LogSinks.hpp"
#include "base/Logging.hpp"

#include "base/TempFolder.hpp"

#include <gtest/gtest.h>
#include <boost/log/core/core.hpp>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace kelvor::logging {
namespace {

namespace fs = std::filesystem;

// The newline at the end of the last record adds no empty line, so the size of the result is the
// number of lines written.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string contentOf(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

std::vector<fs::path> logFilesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        files.push_back(entry.path());
    }
    // A directory is listed in no fixed order. Date and counter have fixed widths in the file
    // names, so sorting by name puts the files in the order of date and then counter.
    std::sort(files.begin(), files.end());
    return files;
}

// Sinks of the test's own on the process-wide core; the threshold goes back to its default afterwards.
class LoggingTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The attributes belong to the core and outlive the suite. The check keeps them from being
        // added again when the suite is run repeatedly in one process.
        if (boost::log::core::get()->get_global_attributes().empty()) {
            detail::addGlobalAttributes();
        }
    }

    void TearDown() override {
        // A sink left on the core would go on collecting the records of later tests, and a console
        // sink would write to a stream that is gone. After removeSinks the list is empty, so the
        // second run of this method removes nothing twice.
        for (const auto& sink : sinks_) {
            detail::removeSink(sink);
        }
        setLogLevel(warning);
    }

    std::ostringstream& console() {
        // The sink is made on first use, so tests that only write files get no console sink. It
        // writes into the stream owned by console_, which must therefore live until TearDown has
        // taken the sink off the core.
        if (!console_) {
            console_ = std::make_unique<std::ostringstream>();
            add(detail::makeConsoleSink(*console_));
        }
        return *console_;
    }

    void add(const boost::shared_ptr<boost::log::sinks::sink>& sink) {
        detail::addSink(sink);
        sinks_.push_back(sink);
    }

    // Removing the sink closes its file, as shutdown does.
    void removeSinks() { TearDown(), sinks_.clear(); }

private:
    std::unique_ptr<std::ostringstream> console_;
    std::vector<boost::shared_ptr<boost::log::sinks::sink>> sinks_;
};

TEST_F(LoggingTest, ConsoleLineLayoutAndNumbering) {
    auto& out = console();
    setLogLevel(trace);
    QO_LOG(info) << "first " << 1;
    QO_LOG(warning) << "second";
    const auto lines = linesOf(out.str());
    ASSERT_EQ(lines.size(), 2U);

    // The groups capture the line number, the severity and the message. The numbering may have
    // started in an earlier test, so the two numbers are compared with each other and not with
    // fixed values.
    const std::regex layout(R"(^\d\d:\d\d\.\d\d\.\d{6} \[0x[0-9a-f]+\] \[(\d+)\] \[(\w+)\] (.*)$)");
    std::smatch first;
    std::smatch second;
    ASSERT_TRUE(std::regex_match(lines[0], first, layout)) << lines[0];
    ASSERT_TRUE(std::regex_match(lines[1], second, layout)) << lines[1];
    EXPECT_EQ(first[2], "info");
    EXPECT_EQ(first[3], "first 1");
    EXPECT_EQ(second[2], "warning");
    EXPECT_EQ(std::stoul(second[1]), std::stoul(first[1]) + 1);
}

TEST_F(LoggingTest, DroppedRecordsAreNotFormattedAndTakeNoLineNumber) {
    setLogLevel(error);
    auto& out = console();
    int formatted = 0;
    // Counts how often the streamed expression is evaluated. With the threshold at error the debug
    // record must skip its whole right-hand side, which leaves 2 calls out of 3.
    const auto expensive = [&formatted] { return ++formatted; };
    QO_LOG(error) << "kept " << expensive();
    QO_LOG(debug) << "dropped " << expensive();
    QO_LOG(fatal) << "kept " << expensive();
    EXPECT_EQ(formatted, 2);

    const std::regex number(R"(\[(\d+)\] \[\w+\] kept)");
    const auto lines = linesOf(out.str());
    ASSERT_EQ(lines.size(), 2U);
    std::smatch a;
    std::smatch b;
    ASSERT_TRUE(std::regex_search(lines[0], a, number));
    ASSERT_TRUE(std::regex_search(lines[1], b, number));
    EXPECT_EQ(std::stoul(b[1]), std::stoul(a[1]) + 1);
}

TEST_F(LoggingTest, ThresholdForEveryDebugLevel) {
    // Severity -1 and 7 have no name and print as numbers.
    const std::vector<std::string> printed = {"-1",    "trace", "info",   "debug", "warning",
                                              "error", "fatal", "status", "7"};
    struct Case {
        int32_t level;
        int32_t lowestPassing;
    };
    // Each pair is a threshold and the lowest severity that still passes. A level above status
    // acts like status: with 9, the records of severity 6 and 7 still come through, so status
    // records cannot be switched off.
    const Case cases[] = {{-1, -1}, {0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {9, 6}};
    auto& out = console();
    for (const auto& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level));
        // One sink serves all levels, so the text of the previous round has to go first.
        out.str("");
        setLogLevel(c.level);
        for (int32_t severity = -1; severity <= 7; ++severity) {
            QO_LOG(static_cast<severity_level>(severity)) << "record";
        }
        std::vector<std::string> expected;
        for (int32_t severity = c.lowestPassing; severity <= 7; ++severity) {
            // The names start at severity -1, hence the shift by one: severity 3 is found at index
            // 4, warning.
            expected.push_back("[" + printed[severity + 1] + "] record");
        }
        std::vector<std::string> seen;
        for (const auto& line : linesOf(out.str())) {
            // Cuts off everything before the last bracket, so a line ending in "[17] [info]
            // record" leaves "[info] record".
            seen.push_back(line.substr(line.rfind(" [") + 1));
        }
        EXPECT_EQ(seen, expected);
    }
}

TEST_F(LoggingTest, FileLineLayoutCarriesTheDate) {
    test::TempFolder folder;
    add(detail::makeFileSink(folder.path(), "qoWebServer"));
    QO_LOG(status) << "to the file";
    // The file must be closed before it is read back, or the record might still sit in a buffer.
    removeSinks();

    const auto files = logFilesIn(folder.path());
    ASSERT_EQ(files.size(), 1U);
    EXPECT_TRUE(std::regex_match(files[0].filename().string(), std::regex(R"(qoWebServer_\d{8}_00000\.log)")))
        << files[0];
    const auto lines = linesOf(contentOf(files[0]));
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_TRUE(std::regex_match(
        lines[0],
        std::regex(
            R"(^\d{4}-\d\d-\d\d \d\d:\d\d\.\d\d\.\d{6} \[0x[0-9a-f]+\] \[\d+\] \[status\] to the file$)")))
        << lines[0];
}

// The index makes each record unique for the order check, and the filler makes it nearly a
// kilobyte long, so that a few hundred records force several rotations.
std::string recordText(int index) {
    return "record " + std::to_string(index) + " " + std::string(900, 'x');
}

TEST_F(LoggingTest, FilesRotateBeforeReachingTheLimitAndTheCounterContinuesAfterARestart) {
    test::TempFolder folder;
    // A file left by an earlier run with another date: the counter goes on after it, whatever its date.
    std::ofstream(folder.path() / "qoWebServer_20200101_00012.log") << "old\n";

    constexpr int records = 300;  // about 300 kB: at least three files
    add(detail::makeFileSink(folder.path(), "qoWebServer"));
    for (int i = 0; i < records; ++i) {
        QO_LOG(status) << recordText(i);
    }
    removeSinks();

    add(detail::makeFileSink(folder.path(), "qoWebServer"));
    QO_LOG(status) << "after restart";
    removeSinks();

    const auto files = logFilesIn(folder.path());
    // The old file, at least three from the first run and one from the restart. The old one sorts
    // first because of its early date.
    ASSERT_GE(files.size(), 5U);
    EXPECT_EQ(files.front().filename(), "qoWebServer_20200101_00012.log");

    const std::regex name(R"(qoWebServer_\d{8}_(\d{5})\.log)");
    // The old file carries 12, so the new files must count on from 13 without a gap, across the
    // restart too.
    int expectedCounter = 13;
    std::string written;
    for (auto file = files.begin() + 1; file != files.end(); ++file, ++expectedCounter) {
        std::smatch match;
        const auto fileName = file->filename().string();
        ASSERT_TRUE(std::regex_match(fileName, match, name)) << fileName;
        EXPECT_EQ(std::stoi(match[1]), expectedCounter) << fileName;
        EXPECT_LT(fs::file_size(*file), detail::ROTATION_SIZE) << fileName;
        written += contentOf(*file);
    }

    // Nothing lost or reordered across the files, and the restart wrote into a file of its own.
    const auto lines = linesOf(written);
    ASSERT_EQ(lines.size(), records + 1U);
    for (int i = 0; i < records; ++i) {
        ASSERT_NE(lines[i].find("[status] " + recordText(i)), std::string::npos) << i;
    }
    // Only the one record logged after the restart may be in the last file; a second line would
    // mean that the earlier file was continued.
    EXPECT_EQ(linesOf(contentOf(files.back())).size(), 1U);
    EXPECT_NE(lines.back().find("after restart"), std::string::npos);
}

class LogDirectoryTest : public testing::Test {
protected:
    std::string prepared(const std::string& base) {
        // The warnings go to stderr and not to the log, so they are captured around this single
        // call. Each call replaces warnings_, which has to be checked before the next one.
        testing::internal::CaptureStderr();
        auto folder = getLogDirectory("qoWebServer", base);
        warnings_ = testing::internal::GetCapturedStderr();
        return folder;
    }

    test::TempFolder temp_;
    std::string warnings_;
};

TEST_F(LogDirectoryTest, GivenBaseGetsTheCompanyFoldersAndAProbeFile) {
    const auto folder = temp_.path() / "Norvale" / "Velmar" / "qoWebServerLog";
    EXPECT_EQ(prepared(temp_.path().string()), folder.string());
    EXPECT_TRUE(fs::is_regular_file(folder / "qoWebServerLog.log"));
    EXPECT_EQ(warnings_, "");
}

TEST_F(LogDirectoryTest, UnusableFolderFallsBackOrGivesUp) {
    // A regular file where a folder should be: the company folders cannot be made below it.
    const auto blocker = temp_.path() / "file";
    // A file in the way makes creating folders fail for every user, whereas missing write
    // permission would not stop root.
    std::ofstream(blocker) << "x";
    const auto wanted = blocker / "Norvale" / "Velmar" / "qoWebServerLog";

    const auto previous = fs::current_path();
    fs::create_directory(temp_.path() / "cwd");
    // The fallback is made in the current directory. Moving into the temporary folder keeps it out
    // of the place where the tests are run, and the old directory is restored before the checks.
    fs::current_path(temp_.path() / "cwd");
    const auto fallback = prepared(blocker.string());
    fs::current_path(previous);
    EXPECT_EQ(fallback, (temp_.path() / "cwd" / "qoWebServerLog").string());
    EXPECT_EQ(warnings_, "Warning: Could not create directory '\"" + wanted.string() +
                             "\"'. Will try to log into the local directory.\n");

    // The probe file cannot be written: a folder holds its name.
    const auto folder = temp_.path() / "Norvale" / "Velmar" / "qoWebServerLog";
    // Creates the folder and, inside it, a directory with the probe file's own name. The folder
    // itself is then usable and only opening the probe fails, which gives an empty result instead
    // of the fallback.
    fs::create_directories(folder / "qoWebServerLog.log");
    EXPECT_EQ(prepared(temp_.path().string()), "");
    EXPECT_EQ(warnings_, "Warning: Could not access directory '\"" + folder.string() +
                             "\"'. Will not be able to create the log file.\n");
}

// Threads that log all the time see adding, removing and shutting down sinks as one step each (run it
// under ThreadSanitizer).
TEST(LoggingThreadsTest, RecordsFromOtherThreadsWhileSinksComeAndGo) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int i = 0; i < 3; ++i) {
        writers.emplace_back([&stop] {
            while (!stop.load()) {
                QO_LOG(status) << "busy";
            }
        });
    }
    // Declared outside the loop because every round's sink writes into it. It is read only after
    // the writers have been joined.
    std::ostringstream text;
    for (int round = 0; round < 20; ++round) {
        const auto sink = detail::makeConsoleSink(text);
        detail::addSink(sink);
        // Alternates between taking off the one sink and shutting down all logging, while the
        // writers keep going.
        if (round % 2 == 0) {
            detail::removeSink(sink);
        } else {
            shutdownLogging();
        }
    }
    stop = true;
    for (auto& writer : writers) {
        writer.join();
    }
    // Each whole record contains the word, so a line without it would be a torn or mixed one.
    for (const auto& line : linesOf(text.str())) {
        EXPECT_NE(line.find("busy"), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace kelvor::logging
