#include "DialogTestSupport.hpp"
#include "base/TempFolder.hpp"
#include "dialog/DirMonitor.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <thread>

namespace kelvor {
namespace {

namespace fs = std::filesystem;

struct Changes {
    void add(const std::string& path) {
        std::lock_guard lock(mutex);
        paths.push_back(fs::path(path).filename().string());
    }
    // Waits until the name was reported; false after five seconds (CI machines are busy).
    bool waitFor(const std::string& name) {
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard lock(mutex);
                if (std::find(paths.begin(), paths.end(), name) != paths.end()) {
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return paths.size();
    }
    std::mutex mutex;
    std::vector<std::string> paths;
};

TEST(DirMonitorTest, ReportsCreatedRenamedDeletedAndRewrittenFilesWhileTheHolderLives) {
    test::TempFolder folder;
    const fs::path watched = folder.path() / "settings";
    InotifyDirMonitor monitor;
    Changes changes;
    auto holder = createDirWatcher(
        watched.string(), monitor, [&](const std::string& path) { changes.add(path); }, false);
    EXPECT_TRUE(fs::is_directory(watched)) << "a missing folder is made";

    std::ofstream(watched / "a.xml") << "<settings/>";
    EXPECT_TRUE(changes.waitFor("a.xml"));
    fs::rename(watched / "a.xml", watched / "b.xml");
    EXPECT_TRUE(changes.waitFor("b.xml"));
    fs::remove(watched / "b.xml");

    holder.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::size_t reported = changes.count();
    std::ofstream(watched / "c.xml") << "<settings/>";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(changes.count(), reported) << "no report after the holder is released";
}

// Sessions share one monitor and mostly one settings folder: inotify gives them one watch, which must
// neither lose the first session's reports nor end with the first session to leave.
TEST(DirMonitorTest, WatchersOfOneFolderEachGetReportsAndOneLeavingKeepsTheOther) {
    test::TempFolder folder;
    const fs::path watched = folder.path() / "settings";
    InotifyDirMonitor monitor;
    Changes first;
    Changes second;
    auto firstHolder = createDirWatcher(
        watched.string(), monitor, [&](const std::string& path) { first.add(path); }, false);
    auto secondHolder = createDirWatcher(
        watched.string(), monitor, [&](const std::string& path) { second.add(path); }, false);

    std::ofstream(watched / "both.xml") << "<settings/>";
    EXPECT_TRUE(first.waitFor("both.xml"));
    EXPECT_TRUE(second.waitFor("both.xml"));

    secondHolder.reset();
    std::ofstream(watched / "first.xml") << "<settings/>";
    EXPECT_TRUE(first.waitFor("first.xml"));
    EXPECT_FALSE(second.waitFor("first.xml"));
}

TEST(DirMonitorTest, AFileSavedIntoTheSettingsFolderShowsUpWithoutABrowserAction) {
    InotifyDirMonitor monitor;
    test::DialogFixture fixture(true, {}, nullptr, &monitor);
    fixture.show(1);
    EXPECT_TRUE(fixture.dialog->settings().rows.empty());
    std::ofstream(fixture.folder.path() / "saved.xml") << "<settings/>";
    bool listed = false;
    for (int i = 0; i < 200 && !listed; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        fixture.ui.pass();
        listed = !fixture.dialog->settings().rows.empty();
    }
    EXPECT_TRUE(listed);
    EXPECT_EQ(fixture.ui.subscription.getString("/local/seshdialog/selectedsetting"), "saved");
}

TEST(DirMonitorTest, ASubtreeWatcherFollowsFoldersMadeOrMovedInAfterItStarted) {
    test::TempFolder folder;
    const fs::path watched = folder.path() / "data";
    fs::create_directories(watched);
    fs::create_directories(folder.path() / "outside" / "moved" / "inner");
    InotifyDirMonitor monitor;
    Changes changes;
    auto holder = monitor.watch(watched.string(), [&](const std::string& path) { changes.add(path); }, true);

    fs::create_directories(watched / "run1");
    ASSERT_TRUE(changes.waitFor("run1"));
    fs::create_directories(watched / "run1" / "stream_000");
    ASSERT_TRUE(changes.waitFor("stream_000"));
    std::ofstream(watched / "run1" / "stream_000" / "a.csv") << "1";
    EXPECT_TRUE(changes.waitFor("a.csv"));

    fs::rename(folder.path() / "outside" / "moved", watched / "moved");
    ASSERT_TRUE(changes.waitFor("moved"));
    std::ofstream(watched / "moved" / "inner" / "b.csv") << "1";
    EXPECT_TRUE(changes.waitFor("b.csv"));
}

// When the kernel's queue overflows, events of any folder may be lost: every watcher must look again.
TEST(DirMonitorTest, AQueueOverflowTellsEveryWatcher) {
    std::size_t queueLimit = 16384;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queueLimit;
    if (queueLimit > 100000) {
        GTEST_SKIP() << "the kernel queue is too long to overflow quickly";
    }
    test::TempFolder folder;
    const fs::path busy = folder.path() / "busy";
    const fs::path quiet = folder.path() / "quiet";
    fs::create_directories(busy);
    fs::create_directories(quiet);
    InotifyDirMonitor monitor;
    std::mutex gate;
    // Taken only once both watchers are in: the callback takes it under the monitor's lock, which
    // `watch` takes too.
    std::unique_lock held(gate, std::defer_lock);
    Changes busyChanges;
    Changes quietChanges;
    auto busyHolder = monitor.watch(
        busy.string(),
        [&](const std::string& path) {
            // The first report holds the monitor's thread until the queue has overflowed.
            std::lock_guard wait(gate);
            busyChanges.add(path);
        },
        false);
    auto quietHolder =
        monitor.watch(quiet.string(), [&](const std::string& path) { quietChanges.add(path); }, false);
    held.lock();
    // Each file queues two events, but the monitor may have read a buffer of them before it was held:
    // as many files as the queue is long overflow it whatever that buffer took.
    for (std::size_t i = 0; i <= queueLimit; ++i) {
        std::ofstream(busy / ("f" + std::to_string(i)));
    }
    held.unlock();
    EXPECT_TRUE(quietChanges.waitFor("quiet")) << "the quiet folder's watcher is told as well";
    EXPECT_TRUE(busyChanges.waitFor("busy"));
}

}  // namespace
}  // namespace kelvor
