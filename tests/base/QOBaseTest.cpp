/*
 * Takes worker components through start, stop, failure and release, and checks who ends and
 * destroys what on which thread. A Probe is the handle a test owns and a ProbeImpl the
 * implementation whose passes a worker thread runs; both share a Trace, which the test can still
 * read when they are gone. A Gate holds a worker inside a pass where a test needs a known moment.
 * Failures go through an ExceptionSink, which keeps one exception until its owner takes it, and
 * LogCapture collects the log lines. Loop statistics are tested without threads, on given times.
 */
#include "base/Exception.hpp"
#include "base/ExceptionSink.hpp"
#include "base/LoopStatistics.hpp"
#include "base/QOBase.hpp"
#include "base/QOBaseImpl.hpp"
#include "base/ThreadClass.hpp"

#include "base/LogCapture.hpp"

#include <gtest/gtest.h>
#include <boost/exception/errinfo_nested_exception.hpp>
#include <boost/exception/get_error_info.hpp>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>

namespace kelvor {
namespace {

using namespace std::chrono_literals;

// Waits for a condition that another thread brings about; gives up after a bound so a fault fails the test
// instead of hanging it.
bool eventually(const std::function<bool()>& condition) {
    // The steady clock keeps the bound right even when the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Holds a worker inside a pass until the test lets it go.
class Gate {
public:
    void open() {
        {
            std::lock_guard lock(mutex_);
            // Set under the mutex, so that a worker between its check of open_ and its wait cannot
            // miss the notification.
            open_ = true;
        }
        opened_.notify_all();
    }
    void pass() {
        std::unique_lock lock(mutex_);
        // Never cleared: hasWaiter() tells that a worker has reached the gate, not that it is
        // still there.
        waiting_ = true;
        // An open gate stays open, so later passes go straight through. The bound frees the worker
        // even if a failed check ends the test before open() is called.
        opened_.wait_for(lock, 10s, [this] { return open_; });
    }
    bool hasWaiter() {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
    bool waiting_ = false;
};

// What a component did; outlives the component.
struct Trace {
    std::atomic<int> starts{0};
    std::atomic<int> passes{0};
    std::atomic<bool> ended{false};
    std::atomic<bool> destroyed{false};
    // The two thread ids are not atomic. Each is written before the atomic that announces it,
    // workerThread before starts and destroyedOn before destroyed, so a test must see that one
    // change before it reads the id.
    std::thread::id workerThread;
    std::thread::id destroyedOn;
};

// Records each callback in the trace and then runs the pass the test supplied. Without one a pass
// sleeps for 1 ms, so that an idle worker does not spin.
class ProbeImpl : public impl::QOBaseImpl {
public:
    ProbeImpl(std::string probeName, ExceptionSink* sink, std::shared_ptr<Trace> trace,
              std::function<void()> pass)
        : QOBaseImpl(std::move(probeName), sink), trace_(std::move(trace)), pass_(std::move(pass)) {}
    ~ProbeImpl() override {
        // The id goes in before the flag, since a test may read it as soon as the flag is set.
        trace_->destroyedOn = std::this_thread::get_id();
        trace_->destroyed = true;
    }

    void onThreadStart() override {
        trace_->workerThread = std::this_thread::get_id();
        ++trace_->starts;
    }
    void runOnce() override {
        ++trace_->passes;
        if (pass_) {
            pass_();
        } else {
            std::this_thread::sleep_for(1ms);
        }
    }
    void onThreadEnd() override { trace_->ended = true; }

private:
    std::shared_ptr<Trace> trace_;
    std::function<void()> pass_;
};

// Forwards to the implementation what the tests need to reach. The shared trace is copied into the
// implementation rather than moved, because the member trace is set from it afterwards, once the
// base is built.
class Probe : public QOBase {
public:
    explicit Probe(ExceptionSink* sink, std::function<void()> pass = {}, std::string probeName = "Probe",
                   std::shared_ptr<Trace> shared = std::make_shared<Trace>())
        : QOBase(std::make_shared<ProbeImpl>(std::move(probeName), sink, shared, std::move(pass))),
          trace(shared) {}
    void onThreadStart() override { impl->onThreadStart(); }
    void runOnce() override { impl->runOnce(); }
    bool isRunning() const { return impl->isRunning(); }
    void addChild(std::shared_ptr<QOBase> child) { impl->addChild(std::move(child)); }

    const std::shared_ptr<Trace> trace;
};

TEST(QOBaseTest, StopDoesNotWaitAndAStoppedComponentNeverRestarts) {
    // The implementation gets a plain pointer to the sink, so the sink is declared before the
    // handle and destroyed after it.
    ExceptionSink sink;
    Gate gate;
    Probe probe(&sink, [&gate] { gate.pass(); });
    EXPECT_TRUE(probe.isRunning()) << "created, not started, no stop requested";
    // Running and finished are not opposites: the first says that no stop was requested, the
    // second that no worker is at work. A component not yet started is therefore both.
    EXPECT_TRUE(probe.isFinished());

    probe.start();
    probe.start();  // a second start while running changes nothing
    // Only with the worker held in a pass is it certain that the stop() below meets a busy thread.
    ASSERT_TRUE(eventually([&] { return gate.hasWaiter(); }));
    EXPECT_NE(probe.trace->workerThread, std::this_thread::get_id());
    EXPECT_FALSE(probe.isFinished());

    probe.stop();  // returns although the pass is still held
    EXPECT_FALSE(probe.isRunning());
    EXPECT_FALSE(probe.isFinished());
    gate.open();
    ASSERT_TRUE(eventually([&] { return probe.isFinished(); }));
    EXPECT_TRUE(probe.trace->ended);
    EXPECT_EQ(probe.trace->starts, 1);

    // The worker has ended, so this count is final and any later pass would show as a difference.
    const int passes = probe.trace->passes;
    probe.start();
    EXPECT_TRUE(probe.isFinished());
    EXPECT_EQ(probe.trace->passes, passes);
    EXPECT_FALSE(probe.hasException());
}

TEST(QOBaseTest, StopBeforeStartMeansNoThread) {
    ExceptionSink sink;
    Probe probe(&sink);
    probe.stop();
    probe.start();
    EXPECT_TRUE(probe.isFinished());
    EXPECT_EQ(probe.trace->starts, 0);
}

TEST(QOBaseTest, ReleasingTheLastHandleEndsTheWorkerWhichDestroysTheImplementation) {
    test::LogCapture log;
    ExceptionSink sink;
    auto probe = std::make_unique<Probe>(&sink);
    // A copy of the pointer, as the trace is read after the handle that carries it is gone.
    const auto trace = probe->trace;
    probe->start();
    ASSERT_TRUE(eventually([&] { return trace->passes > 0; }));

    probe.reset();  // neither stops nor joins
    ASSERT_TRUE(eventually([&] { return trace->destroyed.load(); }));
    EXPECT_TRUE(trace->ended);
    // With the handle gone the worker is the last owner, so the destructor runs on the worker's
    // thread.
    EXPECT_EQ(trace->destroyedOn, trace->workerThread);
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(log.records().empty()) << log.records().front();
}

TEST(QOBaseTest, HandleDroppedOnceFinishedIsTheLastOwnerAndJoinsTheWorker) {
    // An owner that stops, waits for the end and drops the handle (a module's user before the process exits)
    // must end the implementation itself: when the worker still held it and was the last owner, it destroyed
    // it on a detached thread that nothing waits for. The worker leaves a few instructions after its end
    // shows, so the end is caught by spinning, in many rounds.
    ExceptionSink sink;
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        auto probe = std::make_unique<Probe>(&sink);
        const auto trace = probe->trace;
        probe->start();
        ASSERT_TRUE(eventually([&] { return trace->passes > 0; }));
        probe->stop();
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!probe->isFinished()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        }
        probe.reset();
        // Checked without waiting: the implementation must be gone by the time reset() returns,
        // and destroyed on this thread.
        ASSERT_TRUE(trace->destroyed);
        ASSERT_EQ(trace->destroyedOn, std::this_thread::get_id());
    }
}

TEST(QOBaseTest, HandleDroppedRightAfterStartNeedsNoJoinTimeOut) {
    // The worker may not have reached its loop when the implementation goes: the destructor must not keep it
    // waiting for the thread mutex while joining it.
    test::LogCapture log;
    // The time-out is shared by all threads of this class, so the old value is put back for the
    // tests that follow.
    const auto previous = impl::ThreadClass::getJoinTimeout();
    impl::ThreadClass::setJoinTimeout(2s);  // fails fast instead of hanging 10 s a time
    ExceptionSink sink;
    for (int i = 0; i < 20; ++i) {
        auto probe = std::make_unique<Probe>(&sink);
        const auto trace = probe->trace;
        probe->start();
        probe.reset();
        ASSERT_TRUE(eventually([&] { return trace->destroyed.load(); }));
    }
    impl::ThreadClass::setJoinTimeout(previous);
    // A join that times out is logged as an error, so an empty log shows that none did.
    EXPECT_TRUE(log.records().empty()) << log.records().front();
}

// Runs a component whose first pass raises and returns the exception that reached its sink. On the
// way it checks what holds for every failure: the worker ends after this one pass, the component
// reports an exception and onThreadEnd is not called. The returned pointer keeps the exception
// alive after sink and probe are gone.
boost::exception_ptr failureOf(const std::function<void()>& raise) {
    ExceptionSink sink;
    Probe probe(&sink, raise);
    probe.start();
    boost::exception_ptr failure;
    EXPECT_TRUE(eventually([&] { return sink.take(failure); }));
    EXPECT_TRUE(eventually([&] { return probe.isFinished(); }));
    EXPECT_TRUE(probe.hasException());
    EXPECT_FALSE(probe.trace->ended) << "no onThreadEnd after an exception";
    EXPECT_EQ(probe.trace->passes, 1);
    return failure;
}

TEST(QOBaseTest, TransportErrorOfAPassReachesTheOwnerAsDeviceErrorWithTheCauseNested) {
    const auto failure =
        failureOf([] { BOOST_THROW_EXCEPTION(QOIOConnectionResetException("connection reset")); });
    try {
        // Rethrowing brings back the real type, which the catch clause then tests: a transport
        // error left as it was would not count as a device error and would end in the last
        // handler.
        boost::rethrow_exception(failure);
    } catch (const QODeviceException& error) {
        EXPECT_EQ(error.getMessage(), "connection reset");
        ASSERT_NE(boost::get_error_info<boost::errinfo_nested_exception>(error), nullptr);
        EXPECT_EQ(*boost::get_error_info<boost::throw_line>(error), 118);
        const auto report = getExceptionMessage(error);
        // rfind with position 0 can match only at the very start, so this asks whether the report
        // begins with the text.
        EXPECT_EQ(report.rfind("Exception: connection reset\nSource: ", 0), 0U) << report;
        EXPECT_NE(report.find("QOBaseTest.cpp("), std::string::npos)
            << "the cause's own location: " << report;
    } catch (...) {
        ADD_FAILURE() << getExceptionMessage(failure);
    }
}

TEST(QOBaseTest, OtherFailuresReachTheOwnerUnchanged) {
    struct Case {
        const char* name;
        std::function<void()> raise;
        const char* report;
    };
    const Case cases[] = {
        {"family error", [] { BOOST_THROW_EXCEPTION(QOException("bad value", 0x8011)); },
         "Exception: bad value"},
        {"standard error", [] { throw std::runtime_error("out of range"); }, "Exception: out of range"},
        {"foreign type", [] { throw 7; }, "Exception: <unknown exception type>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string report = getExceptionMessage(failureOf(c.raise));
        // Cuts off the source location. A report without one is compared whole, since find() then
        // gives npos and substr() takes everything.
        EXPECT_EQ(report.substr(0, report.find("\nSource: ")), c.report);
    }
    // The report shows only the text, so the type is checked by rethrowing.
    EXPECT_THROW(boost::rethrow_exception(failureOf(cases[0].raise)), QOException);
}

TEST(QOBaseTest, SecondFailureWaitsForTheOwnerToTakeTheFirst) {
    ExceptionSink sink;
    Probe first(
        &sink, [] { BOOST_THROW_EXCEPTION(QOException("first")); }, "First");
    first.start();
    // The first failure finds the sink empty and is handed over at once, so its worker can end
    // although nobody has taken it yet.
    ASSERT_TRUE(eventually([&] { return first.isFinished(); }));

    Probe second(
        &sink, [] { BOOST_THROW_EXCEPTION(QOException("second")); }, "Second");
    second.start();
    // The failure already shows on the component while its worker is still trying to hand it over.
    ASSERT_TRUE(eventually([&] { return second.hasException(); }));
    EXPECT_FALSE(second.isFinished()) << "waiting in the full sink";

    // Takes the first exception out of the sink, which makes room for the waiting second one.
    EXPECT_THROW(sink.rethrowPending(), QOException);
    ASSERT_TRUE(eventually([&] { return second.isFinished(); }));
    boost::exception_ptr taken;
    ASSERT_TRUE(sink.take(taken));
    EXPECT_EQ(getExceptionMessage(taken).rfind("Exception: second\nSource: ", 0), 0U);
    // With nothing pending the call does nothing.
    EXPECT_NO_THROW(sink.rethrowPending());
}

TEST(QOBaseTest, FailureThatFindsTheSinkFullTooLongIsLoggedAndDropped) {
    test::LogCapture log(logging::error);
    // The time is how long a worker waits for room in the sink before it gives up.
    ExceptionSink sink(20ms);
    // Fills the sink, so that the worker's own exception finds no room.
    ASSERT_TRUE(sink.put(boost::copy_exception(QOException("never taken"))));

    Probe probe(
        &sink, [] { BOOST_THROW_EXCEPTION(QOException("late")); }, "Late");
    probe.start();
    ASSERT_TRUE(eventually([&] { return probe.isFinished(); }));
    ASSERT_EQ(log.records().size(), 2U)
        << "the report and its source line: " << testing::PrintToString(log.records());
    EXPECT_EQ(log.records()[0].rfind(
                  "[error] Severe error: Thread Late could not hand over its exception, the previous "
                  "one was not taken: Exception: late",
                  0),
              0U);
    boost::exception_ptr kept;
    // The exception that was there first is kept and the late one is lost.
    ASSERT_TRUE(sink.take(kept));
    EXPECT_EQ(getExceptionMessage(kept), "Exception: never taken");
}

TEST(QOBaseTest, ThreadThatCannotBeJoinedInTimeIsReportedAndLeft) {
    test::LogCapture log;
    const auto previous = impl::ThreadClass::getJoinTimeout();
    // Far below the 10 s for which the gate can hold the worker, so the join is sure to give up
    // first.
    impl::ThreadClass::setJoinTimeout(30ms);

    ExceptionSink sink;
    Gate gate;
    auto trace = std::make_shared<Trace>();
    auto stuck = std::make_shared<ProbeImpl>("Stuck", &sink, trace, [&gate] { gate.pass(); });
    // Built directly instead of through a Probe, so that the test decides when the thread object
    // goes and still owns the implementation afterwards.
    auto thread = std::make_unique<impl::ThreadClass>(stuck, "Stuck", &sink);
    thread->start();
    ASSERT_TRUE(eventually([&] { return gate.hasWaiter(); }));

    // The destructor asks the worker to stop, waits up to the time-out, logs the failure and
    // returns while the thread is still in its pass.
    thread.reset();
    ASSERT_EQ(log.records().size(), 1U);
    // The thread id differs from run to run, hence a pattern instead of a fixed text.
    EXPECT_TRUE(std::regex_match(
        log.records()[0],
        std::regex(R"(\[error\] Severe error: Could not join thread Stuck with id [0-9a-f]+\. Timeout\.)")))
        << log.records()[0];

    // The thread left behind still ends cleanly: it sees the stop request after its pass.
    gate.open();
    // This wait also keeps the gate and the sink, both local to the test, in place while the
    // thread left behind may still use them.
    ASSERT_TRUE(eventually([&] { return trace->ended.load(); }));
    EXPECT_EQ(trace->passes, 1);
    impl::ThreadClass::setJoinTimeout(previous);
}

TEST(QOBaseTest, ParentStartsStopsAndPrunesItsChildren) {
    ExceptionSink sink;
    Gate parentGate;
    // The gate keeps the parent in its first pass, so it cannot prune a child before the counts
    // below are checked.
    Probe parent(
        &sink, [&parentGate] { parentGate.pass(); }, "Parent");
    auto steady = std::make_shared<Probe>(&sink, std::function<void()>{}, "Steady");
    auto failing = std::make_shared<Probe>(
        &sink, [] { BOOST_THROW_EXCEPTION(QOException("child failed")); }, "Failing");
    parent.addChild(steady);
    parent.addChild(failing);

    parent.start();
    ASSERT_TRUE(eventually([&] { return steady->trace->passes > 0 && failing->hasException(); }));
    // The two owners are this test and the parent.
    EXPECT_EQ(steady.use_count(), 2);
    EXPECT_EQ(failing.use_count(), 2);

    parentGate.open();  // the parent's next passes prune the finished, failed child
    // A count of 1 means that the parent has let go of the child and only the test still holds it.
    ASSERT_TRUE(eventually([&] { return failing.use_count() == 1; }));
    EXPECT_EQ(steady.use_count(), 2);

    parent.stop();
    EXPECT_TRUE(eventually([&] { return parent.isFinished(); }));
    EXPECT_TRUE(steady->isFinished()) << "a parent is finished only with its children";
    EXPECT_TRUE(steady->trace->ended);
}

// A session whose page closed while its tabs still loaded: the module of a late tab must not keep it alive.
TEST(QOBaseTest, AChildAddedAfterTheStopNeverStartsAndTheParentFinishes) {
    ExceptionSink sink;
    Probe parent(&sink, {}, "Parent");
    parent.start();
    parent.stop();
    auto late = std::make_shared<Probe>(&sink, std::function<void()>{}, "Late");
    // The stop was given before this child existed, so adding the child must pass it on.
    parent.addChild(late);
    // Even an explicit start must have no effect, which the count of 0 starts confirms.
    late->start();
    EXPECT_TRUE(eventually([&] { return parent.isFinished(); }));
    EXPECT_EQ(late->trace->starts, 0);
}

TEST(QOBaseTest, ClassDataOfTheTree) {
    ExceptionSink sink;
    Probe parent(&sink, {}, "Parent");
    parent.addChild(std::make_shared<Probe>(&sink, std::function<void()>{}, "Child"));
    // Stopping without ever starting fixes the flags, as no worker can change them. The child is
    // expected as stopped too, so the request must have reached it through the parent.
    parent.stop();
    // Capturing starts only now, so the list holds nothing but the lines of logClassData(): the
    // parent's block and then the child's.
    test::LogCapture log;
    parent.logClassData();
    const std::vector<std::string> expected = {
        "[status] -- Class Log Data Start -----------------------------",
        "[status] Class name:     Parent",
        "[status] Children:       1",
        "[status] Flags: Illegal: 0",
        "[status]        Stopped: 1",
        "[status]        Running: 0",
        "[status] -- Class Log Data End   -----------------------------",
        "[status] -- Class Log Data Start -----------------------------",
        "[status] Class name:     Child",
        "[status] Children:       0",
        "[status] Flags: Illegal: 0",
        "[status]        Stopped: 1",
        "[status]        Running: 0",
        "[status] -- Class Log Data End   -----------------------------",
    };
    EXPECT_EQ(log.records(), expected);
}

TEST(QOBaseTest, ImplementationWithoutThreadIsNotRunning) {
    test::LogCapture log;
    // Made without a handle and never given a thread, so there is nothing to ask for its state:
    // the answer is false, with a line in the log.
    ProbeImpl orphan("Orphan", nullptr, std::make_shared<Trace>(), {});
    EXPECT_FALSE(orphan.isRunning());
    ASSERT_EQ(log.records().size(), 1U);
    EXPECT_EQ(log.records()[0], "[error] Warning: Tried to access an uninitialized thread.");
}

TEST(LoopStatisticsTest, ReportsEachIntervalWithItsMarks) {
    // Times are microseconds since midnight: 10 h × 3600 s × 1,000,000.
    constexpr uint64_t tenOClock = 36000000000;
    // 86390 s after midnight is 23:59:50, ten seconds before the count starts again at zero.
    constexpr uint64_t beforeMidnight = 86390000000;
    struct Case {
        const char* name;
        uint64_t firstUs;  // the first pass closes the interval since midnight without a report
        std::vector<uint64_t> ticksUs;
        std::vector<std::string> reports;
    };
    const std::string prefix = "[status] Loop statistics of        Probe (text): loops = ";
    // An interval closes at the first tick more than 20 s after its start: with passes of 5 s the
    // tick at 20 s reports nothing and the one at 25 s reports 5 loops. The second count runs on
    // over all ticks, here 6 with the first. The time in brackets is when the longest pass began.
    // "!!" marks a pass far above the mean, 21989 ms against 1833.33 ms, and "***" an interval of
    // one pass. The day-long pass of 86375000000 µs leaves 475654080 in 32 bits, shown as
    // 475654.08ms.
    const std::vector<Case> cases = {
        {"first interval ends silently", tenOClock, {}, {}},
        {"even passes",
         tenOClock,
         {tenOClock + 5000000, tenOClock + 10000000, tenOClock + 15000000, tenOClock + 20000000,
          tenOClock + 25000000},
         {prefix + "     5/       6, min = 5000.00ms, avg = 5000.00ms, max = 5000.00ms (36000000000)."}},
        {"one long pass",
         tenOClock,
         {tenOClock + 1000, tenOClock + 2000, tenOClock + 3000, tenOClock + 4000, tenOClock + 5000,
          tenOClock + 6000, tenOClock + 7000, tenOClock + 8000, tenOClock + 9000, tenOClock + 10000,
          tenOClock + 11000, tenOClock + 22000000},
         {prefix + "    12/      13, min =    1.00ms, avg = 1833.33ms, max = 21989.00ms (36000011000). !!"}},
        {"single pass",
         tenOClock,
         {tenOClock + 21000000},
         {prefix +
          "     1/       2, min = 21000.00ms, avg = 21000.00ms, max = 21000.00ms (36000000000). ***"}},
        {"over midnight, twice",
         beforeMidnight,
         {5000000, 15000000, beforeMidnight, 10000000, 16000000},
         {prefix + "     2/       3, min = 10000.00ms, avg = 12500.00ms, max = 15000.00ms (86390000000).",
          // A day-long pass, cut to 32 bits as the counters are.
          prefix + "     1/       4, min = 475654.08ms, avg = 475654.08ms, max = 475654.08ms (15000000). ***",
          // 23:59:50 to 00:00:10 of the next night is 20 s again, not a negative time.
          prefix + "     2/       6, min = 6000.00ms, avg = 13000.00ms, max = 20000.00ms (86390000000)."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        // New for each case, so that counts and intervals do not carry over from the case before.
        impl::LoopStatistics statistics("Probe");
        statistics.text = "text";
        statistics.tick(c.firstUs);
        for (const auto tick : c.ticksUs) {
            statistics.tick(tick);
        }
        // Comparing the whole list also proves that the ticks in between logged nothing.
        EXPECT_EQ(log.records(), c.reports);
    }
}

}  // namespace
}  // namespace kelvor
