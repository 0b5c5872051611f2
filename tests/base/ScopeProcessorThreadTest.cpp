/*
 * Drives a ScopeProcessorThread from the test thread, which plays the session: it posts a job with
 * a done call and polls until the outcome shows. A promise and its shared future hold a job in
 * place for as long as a test needs the worker busy. Reports gathers the error texts of the done
 * calls under a mutex, since they arrive while the test thread polls; an empty text stands for
 * success. The cases cover refusal while busy, a throwing job, and teardown with a stuck job and
 * with none.
 */
#include "base/ExceptionSink.hpp"
#include "base/ScopeProcessorThread.hpp"

#include "base/LogCapture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kelvor {
namespace {

using namespace std::chrono_literals;

// Bounded, so that a fault fails the test instead of hanging it.
template <class Condition>
bool becomesTrue(Condition condition) {
    // The steady clock does not follow changes of the system time, so the limit stays ten seconds.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// What the done calls reported, as the session's side would see it.
struct Reports {
    std::mutex mutex;
    std::vector<std::string> errors;

    // The returned call keeps a pointer to this object, so the Reports must outlive the jobs that
    // were given it.
    ScopeProcessorThread::Done collector() {
        return [this](const std::string& error) {
            std::lock_guard lock(mutex);
            errors.push_back(error);
        };
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return errors.size();
    }
};

TEST(ScopeProcessorThreadTest, OneJobAtATimeOnTheWorkerAndTheSessionNeverWaits) {
    ExceptionSink sink;
    ScopeProcessorThread worker(sink);
    worker.start();
    Reports reports;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> running{false};
    std::thread::id jobThread;

    ASSERT_TRUE(worker.post(
        [&] {
            jobThread = std::this_thread::get_id();
            running = true;
            released.wait();
        },
        reports.collector()));
    ASSERT_TRUE(becomesTrue([&] { return running.load(); }));
    EXPECT_TRUE(worker.isBusy());
    bool secondRan = false;
    EXPECT_FALSE(worker.post([&] { secondRan = true; }, reports.collector())) << "refused while a job runs";

    release.set_value();
    // Waits for both signs: the report shows that the job ended, and the post below also needs a
    // worker that is no longer busy.
    ASSERT_TRUE(becomesTrue([&] { return reports.count() == 1 && !worker.isBusy(); }));
    EXPECT_NE(jobThread, std::this_thread::get_id());
    EXPECT_FALSE(secondRan) << "a refused job is dropped, not queued";
    // Read without the mutex: the one accepted job has already reported, so nothing appends to the
    // vector now.
    EXPECT_EQ(reports.errors, std::vector<std::string>{""});

    ASSERT_TRUE(worker.post([] {}, reports.collector())) << "free again";
    ASSERT_TRUE(becomesTrue([&] { return reports.count() == 2; }));
}

TEST(ScopeProcessorThreadTest, AFailingJobIsLoggedReportedDoneAndTheWorkerGoesOn) {
    test::LogCapture log(logging::error);
    ExceptionSink sink;
    ScopeProcessorThread worker(sink);
    worker.start();
    Reports reports;
    ASSERT_TRUE(worker.post([] { throw std::invalid_argument("Unknown FFT window function."); }, reports.collector()));
    ASSERT_TRUE(becomesTrue([&] { return reports.count() == 1 && !worker.isBusy(); }));
    EXPECT_NE(reports.errors[0].find("Unknown FFT window function."), std::string::npos) << reports.errors[0];
    EXPECT_FALSE(worker.hasException()) << "the thread did not end";

    ASSERT_TRUE(worker.post([] {}, reports.collector()));
    ASSERT_TRUE(becomesTrue([&] { return reports.count() == 2; }));
    EXPECT_EQ(reports.errors[1], "");
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find("Scope shot processing failed: "), std::string::npos) << records[0];
}

TEST(ScopeProcessorThreadTest, TeardownGivesUpOnAStuckJobWithoutThrowingAndTheJobStillEnds) {
    test::LogCapture log(logging::error);
    Reports reports;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The job owns what it uses: it outlives the handle.
    auto owned = std::make_shared<int>(7);
    // The weak pointer watches the int without keeping it alive. After the move below, the job's
    // closure owns it, so the pointer expires only when that closure is destroyed.
    std::weak_ptr<int> watch = owned;
    std::atomic<bool> running{false};
    ExceptionSink sink;
    {
        ScopeProcessorThread worker(sink, 50ms);
        worker.start();
        ASSERT_TRUE(worker.post(
            [released, owned = std::move(owned), &running] {
                running = true;
                released.wait();
            },
            reports.collector()));
        ASSERT_TRUE(becomesTrue([&] { return running.load(); }));
    }
    // The block's end destroyed the worker while its job still waited, and that must leave exactly
    // one error record.
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find("Couldn't stop scope shot processing thread"), std::string::npos) << records[0];
    // Released only now: an earlier release would let the job finish in time, and teardown would
    // have nothing to give up on.
    release.set_value();
    EXPECT_TRUE(becomesTrue([&] { return reports.count() == 1 && watch.expired(); }));
}

TEST(ScopeProcessorThreadTest, TeardownOfAnIdleWorkerReturnsQuietly) {
    test::LogCapture log(logging::error);
    ExceptionSink sink;
    {
        ScopeProcessorThread worker(sink);
        worker.start();
    }
    EXPECT_TRUE(log.records().empty());
}

}  // namespace
}  // namespace kelvor
