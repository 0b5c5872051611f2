/*
 * Checks when the file manager's tree picks up changes on disk, by writing files and asking
 * whether the tree knows their paths. Two tests publish the change notices and timer values
 * themselves, so each expectation belongs to one chosen event. The last one runs a real inotify
 * monitor against the clock and counts how often the number of nodes moves. A file is written
 * before the event that should reveal it.
 */
#include "FileManagerTestSupport.hpp"
#include "dialog/DirMonitor.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace kelvor {
namespace {

namespace fs = std::filesystem;
using test::FileManagerFixture;

bool knows(const FileManagerFixture& f, const fs::path& path) {
    return f.manager->tree().nodes().count(path.generic_string()) != 0;
}

// The value is 1 each time, so the tests count on a repeated set of the same value being delivered
// again.
void tick(FileManagerFixture& f) {
    f.ui.subscription.set("/local/timers/onesecond", int64_t{1});
    f.ui.pass();
}

// The notice carries no path, so the manager has to find out by itself what is new.
void changed(FileManagerFixture& f) {
    f.ui.subscription.notifyThreadSync("/local/fm/treeupdate");
    f.ui.pass();
}

// Without lazy loading a refresh walks every tree: a burst of changes must not cost a walk each.
TEST(FileManagerRefreshTest, ChangesRefreshAtOnceThenAtMostOncePerSecond) {
    FileManagerFixture f({.lazyLoading = false});
    f.make();
    FileManagerFixture::write(f.data / "a.csv");
    changed(f);
    EXPECT_TRUE(knows(f, f.data / "a.csv")) << "the first change refreshes at once";
    FileManagerFixture::write(f.data / "b.csv");
    changed(f);
    changed(f);
    EXPECT_FALSE(knows(f, f.data / "b.csv")) << "later changes of the same second wait";
    tick(f);
    EXPECT_TRUE(knows(f, f.data / "b.csv")) << "the waiting change refreshes at the tick";
    // Written without a notice: it would show up here only if the tick before had left the change
    // pending.
    FileManagerFixture::write(f.data / "c.csv");
    tick(f);
    EXPECT_FALSE(knows(f, f.data / "c.csv")) << "a tick without a change refreshes nothing";
}

TEST(FileManagerRefreshTest, MountingMediaRefreshesAtTheNextTwoTicksAndRemovingItAtOnce) {
    FileManagerFixture f;
    const fs::path media = f.folder.path() / "usb";
    fs::create_directories(media);
    f.properties.mediaPath = media.string();
    f.rule.rfmConfig.roots.push_back(media.string());
    f.make();
    fs::create_directories(media / "stick");
    f.manager->refreshTree();
    f.ui.subscription.set("/local/fm/mediamounted", int64_t{1});
    f.ui.pass();
    FileManagerFixture::write(media / "stick" / "a.csv");
    tick(f);
    // Written between the two ticks, so only the second tick's refresh can list it.
    FileManagerFixture::write(f.data / "b.csv");
    tick(f);
    EXPECT_TRUE(knows(f, f.data / "b.csv")) << "the second tick after the mount refreshes";
    FileManagerFixture::write(f.data / "c.csv");
    tick(f);
    EXPECT_FALSE(knows(f, f.data / "c.csv")) << "two refreshes only";

    fs::remove_all(media / "stick");
    // Mounting and removing publish the same value; what differs is that the folder is gone from
    // disk. No tick follows, so the refresh has to come with this pass.
    f.ui.subscription.set("/local/fm/mediamounted", int64_t{1});
    f.ui.pass();
    EXPECT_FALSE(knows(f, media / "stick")) << "a dismount refreshes at once";
}

// The whole road on the real monitor: inotify, the monitor's thread, the session's pass, the tick.
TEST(FileManagerRefreshTest, ARecordingShowsUpWithinTwoSecondsAndABurstCostsFewRefreshes) {
    // Declared before the fixture, which is given a pointer to it, so that it is destroyed after
    // the manager.
    InotifyDirMonitor monitor;
    FileManagerFixture f({.lazyLoading = false, .monitor = &monitor});
    f.make();
    using Clock = std::chrono::steady_clock;
    auto nextTick = Clock::now() + std::chrono::seconds(1);
    int refreshes = 0;
    std::size_t known = f.manager->tree().nodes().size();
    // One pass of the session, the timer's tick when due; counts the refreshes that found something new.
    auto step = [&] {
        f.ui.pass();
        if (Clock::now() >= nextTick) {
            // Advances from the due time, not from now, so late steps do not make the ticks drift.
            nextTick += std::chrono::seconds(1);
            tick(f);
        }
        if (f.manager->tree().nodes().size() != known) {
            known = f.manager->tree().nodes().size();
            ++refreshes;
        }
    };
    // The span is an upper limit: the condition is tested before each step and ends the loop
    // early.
    auto passFor = [&](std::chrono::milliseconds span, const std::function<bool()>& done) {
        for (const auto end = Clock::now() + span; Clock::now() < end && !done();) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            step();
        }
    };
    fs::create_directories(f.data / "run_000");
    FileManagerFixture::write(f.data / "run_000" / "stream.csv");
    passFor(std::chrono::milliseconds(2000), [&] { return knows(f, f.data / "run_000" / "stream.csv"); });
    EXPECT_TRUE(knows(f, f.data / "run_000" / "stream.csv"));
    // Never done early: 1.2 s holds at least one tick, which flushes a refresh still waiting
    // before the count restarts.
    passFor(std::chrono::milliseconds(1200), [] { return false; });

    // 1000 files spread over 0.9 s by another thread, as a recording writes them; the refreshes they cause
    // are counted until all are listed.
    refreshes = 0;
    fs::create_directories(f.data / "burst");
    std::atomic<bool> written{false};
    Clock::duration burstTime{};
    std::thread writer([&] {
        const auto start = Clock::now();
        for (int i = 0; i < 1000; ++i) {
            // Deadlines count from the start, so one slow write does not shift the rest: file 999
            // is due at 899.1 ms.
            std::this_thread::sleep_until(start + std::chrono::microseconds(900) * i);
            std::ofstream(f.data / "burst" / ("f" + std::to_string(i) + ".csv")) << i;
        }
        burstTime = Clock::now() - start;
        written = true;
    });
    passFor(std::chrono::milliseconds(5000), [&] { return written.load(); });
    // The join also makes burstTime, which is not atomic, readable here.
    writer.join();
    passFor(std::chrono::milliseconds(2500), [&] { return knows(f, f.data / "burst" / "f999.csv"); });
    EXPECT_TRUE(knows(f, f.data / "burst" / "f999.csv"));
    // A longer burst spans more ticks, so the limit below would not fit it.
    if (burstTime > std::chrono::milliseconds(1000)) {
        GTEST_SKIP() << "the burst took " << std::chrono::duration_cast<std::chrono::milliseconds>(burstTime).count()
                     << " ms on this machine, " << refreshes << " refreshes";
    }
    EXPECT_LE(refreshes, 3);
}

}  // namespace
}  // namespace kelvor
