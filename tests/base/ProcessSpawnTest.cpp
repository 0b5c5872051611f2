/*
 * Starts real programs as detached children and checks what they receive, what they inherit and
 * what becomes of them afterwards. Since the children run on their own, the tests judge them by
 * traces in the file system, such as files in a folder of their own or entries in /proc, and poll
 * for these within a bound.
 */
#include "base/ProcessSpawn.hpp"

#include "base/Exception.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace kelvor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ProcessSpawn : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test runs that go on at the same time out of each other's folder.
        folder_ = fs::temp_directory_path() / ("kelvor-spawn-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Waits a bounded time for something a child process does.
    template <typename Condition>
    static bool eventually(Condition condition) {
        // 500 attempts 10 ms apart give a child about 5 s.
        for (int attempt = 0; attempt < 500; ++attempt) {
            if (condition()) {
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    static std::string readFile(const fs::path& path) {
        std::ifstream in(path);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path folder_;
};

TEST_F(ProcessSpawn, ArgumentsArriveOneByOneWithoutAShell) {
    // A shell would split this at the blank and run the part after the semicolon. Passed on as one
    // argument it makes exactly one file, hence the count of 1 below.
    const auto target = folder_ / "a b; touch injected";
    spawnDetachedProcess("/usr/bin/touch", {target.string()});
    ASSERT_TRUE(eventually([&] { return fs::exists(target); }));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

TEST_F(ProcessSpawn, ChildInheritsOnlyStandardStreams) {
    // Without close-on-exec, as the listening socket of a server may be.
    const int leaked = ::open("/dev/null", O_RDONLY);
    // 0 to 2 are the standard streams, which the child may have.
    ASSERT_GE(leaked, 3);
    const auto listing = folder_ / "fds";
    // The redirection creates its file before ls has written to it. Renaming the full file
    // afterwards means that the listing is complete as soon as it exists.
    spawnDetachedProcess("/bin/sh", {"-c", "ls /proc/self/fd > '" + listing.string() + ".tmp' && mv '" +
                                               listing.string() + ".tmp' '" + listing.string() + "'"});
    ASSERT_TRUE(eventually([&] { return fs::exists(listing); }));
    ::close(leaked);
    std::istringstream fds(readFile(listing));
    for (std::string fd; fds >> fd;) {
        // 3 is the folder that ls itself opens.
        EXPECT_TRUE(fd == "0" || fd == "1" || fd == "2" || fd == "3") << fd;
    }
}

TEST_F(ProcessSpawn, EndedChildIsReaped) {
    const pid_t child = spawnDetachedProcess("/bin/true", {});
    const auto proc = fs::path("/proc") / std::to_string(child);
    // An ended child keeps its /proc entry until its parent has waited for it, so the entry goes
    // only with the reaping.
    EXPECT_TRUE(eventually([&] { return !fs::exists(proc); })) << "child " << child << " left as a zombie";
}

TEST_F(ProcessSpawn, SearchesPathOnlyWhenAsked) {
    EXPECT_THROW(spawnDetachedProcess("true", {}), QOException);
    EXPECT_GT(spawnDetachedProcess("true", {}, true), 0);
}

TEST_F(ProcessSpawn, MissingProgramIsReportedWithTheSystemsReason) {
    try {
        // The program fails to start in the child, yet the error must reach the caller out of this
        // very call.
        spawnDetachedProcess(folder_ / "missing", {});
        FAIL() << "no error";
    } catch (const QOException& error) {
        EXPECT_EQ(error.getMessage(), "No such file or directory");
    }
}

}  // namespace
}  // namespace kelvor
