/*
 * Marks a path as changed from worker threads and counts the callbacks that follow. A notify only
 * leaves a mark; the callback runs later, inside an update pass on the test's own thread. Marks
 * set before a pass merge into one callback, and a mark set during the callback must survive until
 * the next pass.
 */
#include "UiTestSession.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kelvor::test {
namespace {

struct Monitor : CallbackRegistrator {
    using CallbackRegistrator::CallbackRegistrator;
    void onChangeWork(const std::string& path) { calls.push_back(path); }
    std::shared_ptr<LocalParameterThreadSync> sync;
    // Filled only by callbacks, which run inside a pass on the test's thread, so it needs no lock.
    std::vector<std::string> calls;
};

class ThreadSyncTest : public testing::Test {
protected:
    void SetUp() override {
        monitor = std::make_shared<Monitor>(session.context.page);
        monitor->sync = std::make_shared<LocalParameterThreadSync>(session.context.page);
        monitor->addLocalParameter(monitor->sync, "/local/work", &Monitor::onChangeWork);
        // Past the passes that follow a subscription, which walk every path.
        for (int settle = 0; settle < 3; ++settle) {
            session.pass();
        }
        // Drops what the settling passes recorded, so each test counts from zero.
        monitor->calls.clear();
    }

    UiTestSession session;
    std::shared_ptr<Monitor> monitor;
};

TEST_F(ThreadSyncTest, ThreeNotifiesFromAnotherThreadGiveOneCallbackInTheNextPass) {
    std::thread worker([sync = monitor->sync] {
        sync->notify();
        sync->notify();
        sync->notify();
    });
    worker.join();
    EXPECT_TRUE(monitor->calls.empty()) << "nothing runs outside an update pass";
    session.pass();
    EXPECT_EQ(monitor->calls, std::vector<std::string>{"/local/work"});
    session.pass();
    EXPECT_EQ(monitor->calls.size(), 1u);
}

TEST_F(ThreadSyncTest, NotifyDuringItsOwnCallbackIsToldInTheNextPass) {
    bool notifyAgain = true;
    // The callback hands more work over while it runs, from another thread.
    struct Chained : Monitor {
        using Monitor::Monitor;
        void onChangeChained(const std::string& path) {
            onChangeWork(path);
            if (*again) {
                *again = false;
                // Joining inside the callback makes sure the mark is set while the callback still
                // runs. A notify that waited for the pass to end would hang here.
                std::thread([s = sync] { s->notify(); }).join();
            }
        }
        // Points at the test's flag, which the callback clears before notifying again, so the
        // chain ends after one repeat.
        bool* again = nullptr;
    };
    auto chained = std::make_shared<Chained>(session.context.page);
    chained->sync = std::make_shared<LocalParameterThreadSync>(session.context.page);
    chained->again = &notifyAgain;
    chained->addLocalParameter(chained->sync, "/local/chain", &Chained::onChangeChained);
    chained->sync->notify();
    session.pass();
    session.pass();
    // One pass more than the two expected calls, to show that the chain has ended.
    session.pass();
    EXPECT_EQ(chained->calls, (std::vector<std::string>{"/local/chain", "/local/chain"}));
}

TEST_F(ThreadSyncTest, NotifiesRacingWithPassesSettle) {
    constexpr int kRounds = 200;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < kRounds; ++i) {
            monitor->sync->notify();
        }
        done.store(true);
    });
    while (!done.load()) {
        session.pass();
    }
    worker.join();
    // The last notify may come after the loop's final pass; this one collects it. How many of the
    // 200 notifies merge depends on timing, so only a lower bound is checked.
    session.pass();
    const std::size_t settled = monitor->calls.size();
    EXPECT_GE(settled, 1u);
    session.pass();
    EXPECT_EQ(monitor->calls.size(), settled) << "every mark is told once";
}

TEST_F(ThreadSyncTest, NotifyAfterTheHandlerIsGoneDoesNothing) {
    monitor->sync->unsubscribe();
    // The thread holds its own reference, so the parameter object outlives the call even though
    // its subscription is gone.
    std::thread worker([sync = monitor->sync] { sync->notify(); });
    worker.join();
    session.pass();
    EXPECT_TRUE(monitor->calls.empty());
}

}  // namespace
}  // namespace kelvor::test
