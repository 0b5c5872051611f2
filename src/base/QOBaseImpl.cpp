/*
 * Runs a component as one worker thread plus a list of child components. Start and stop reach the
 * thread first and the children after it, and the component counts as finished only when thread
 * and children all are. The worker prunes the list after its passes while other threads may add to
 * it or walk it, so walking takes the mutex shared and changing takes it exclusively.
 * addMainThread has to come before start, stop and the state queries, of which only isRunning
 * copes with a missing thread.
 */
#include "base/QOBaseImpl.hpp"

#include "base/CurrentThread.hpp"
#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "base/LoopStatistics.hpp"
#include "base/QOBase.hpp"
#include "base/ThreadClass.hpp"

#include <boost/exception/errinfo_nested_exception.hpp>
#include <boost/exception_ptr.hpp>

#include <algorithm>
#include <mutex>

namespace kelvor::impl {

namespace {

// Locations that the priority and transport errors report, kept stable for the log readers.
constexpr const char* REPORTED_FILE = "QOBaseImpl";

// The callers pass the line as a literal, so the reported position stays the same when the code
// around it moves.
template <typename E>
[[noreturn]] void raiseAt(const E& error, int line, const char* function) {
    boost::throw_exception(error, boost::source_location(REPORTED_FILE, line, function));
}

}  // namespace

QOBaseImpl::QOBaseImpl(std::string componentName, ExceptionSink* sink)
    : name(std::move(componentName)), exceptionSink(sink) {}

QOBaseImpl::~QOBaseImpl() = default;

void QOBaseImpl::start() {
    mainThread->start();
    std::shared_lock lock(childrenMutex);
    for (const auto& child : children) {
        child->start();
    }
}

void QOBaseImpl::stop() {
    // The request first: a child that addChild takes after the loop below sees it and is stopped there.
    mainThread->requestStop();
    std::shared_lock lock(childrenMutex);
    for (const auto& child : children) {
        child->stop();
    }
}

bool QOBaseImpl::hasException() const {
    return mainThread->hasException();
}

bool QOBaseImpl::isFinished() const {
    // A thread that was never started also counts as finished, so a child stopped before its start
    // does not hold up its parent.
    if (!mainThread->isFinished()) {
        return false;
    }
    std::shared_lock lock(childrenMutex);
    return std::all_of(children.begin(), children.end(),
                       [](const auto& child) { return child->isFinished(); });
}

bool QOBaseImpl::isRunning() const {
    if (!mainThread) {
        QO_LOG(logging::error) << "Warning: Tried to access an uninitialized thread.";
        return false;
    }
    return !mainThread->isStopRequested();
}

void QOBaseImpl::translateQOException(const boost::exception_ptr& exception) {
    try {
        // Rethrowing gives the stored exception its type back, so that the catch can pick out
        // transport errors; other types leave this function unchanged.
        boost::rethrow_exception(exception);
    } catch (const QOIOException& transportError) {
        raiseAt(QODeviceException(transportError.getMessage()) << boost::errinfo_nested_exception(exception),
                118, "void kelvor::impl::QOBaseImpl::translateQOException(const boost::exception_ptr&)");
    }
}

void QOBaseImpl::logClassData() {
    std::size_t childCount = 0;
    {
        // Released before isFinished is called below, which locks the same mutex: a thread must
        // not lock a std::shared_mutex that it already holds.
        std::shared_lock lock(childrenMutex);
        childCount = children.size();
    }
    QO_LOG(logging::status) << "-- Class Log Data Start -----------------------------";
    QO_LOG(logging::status) << "Class name:     " << name;
    QO_LOG(logging::status) << "Children:       " << childCount;
    QO_LOG(logging::status) << "Flags: Illegal: " << (hasException() ? 1 : 0);
    QO_LOG(logging::status) << "       Stopped: " << (isFinished() ? 1 : 0);
    QO_LOG(logging::status) << "       Running: " << (isRunning() ? 1 : 0);
    QO_LOG(logging::status) << "-- Class Log Data End   -----------------------------";
}

void QOBaseImpl::addMainThread(const std::weak_ptr<QOBaseImpl>& self) {
    // The thread object gets a weak pointer because the component owns it: a strong one would form
    // a cycle that keeps both alive.
    mainThread = std::make_shared<ThreadClass>(self, name, exceptionSink);
}

void QOBaseImpl::addChild(std::shared_ptr<QOBase> child) {
    {
        std::unique_lock lock(childrenMutex);
        // Listed before the stop is checked: in the other order, a stop falling between the two
        // steps would miss the child.
        children.push_back(child);
    }
    // A child that comes after the stop (a module of a tab that loads after its page closed) never starts,
    // so that this component still finishes.
    if (!isRunning()) {
        child->stop();
    }
}

std::string QOBaseImpl::getName() const {
    return name;
}

void QOBaseImpl::enableLoopStatistics(const std::string& text) {
    auto& statistics = mainThread->loopStatistics();
    statistics.text = text;
    statistics.enabled = true;
}

void QOBaseImpl::logClassDataTree() {
    // Before the lock, because logClassData locks the same mutex itself.
    logClassData();
    std::shared_lock lock(childrenMutex);
    for (const auto& child : children) {
        child->logClassData();
    }
}

void QOBaseImpl::pruneChildren() {
    // Declared ahead of the exclusive lock, so it is destroyed after that lock is released. The
    // last reference to a dropped child therefore goes without the mutex held, and a child that
    // joins its thread as it ends does not block the list.
    std::vector<std::shared_ptr<QOBase>> finished;
    {
        std::shared_lock lock(childrenMutex);
        for (const auto& child : children) {
            // A child whose own thread failed can still have running children; the stop reaches
            // them, and without it the child could stay unfinished and never be dropped.
            if (child->hasException()) {
                child->stop();
            }
        }
        std::copy_if(children.begin(), children.end(), std::back_inserter(finished),
                     [](const auto& child) { return child->isFinished(); });
    }
    if (finished.empty()) {
        return;
    }
    // Drops exactly the finished ones: a child added since the scan stays.
    std::unique_lock lock(childrenMutex);
    std::erase_if(children, [&finished](const auto& child) {
        return std::find(finished.begin(), finished.end(), child) != finished.end();
    });
}

void QOBaseImpl::setPriorityOfCurrentThread(QOPriority priority) {
    constexpr const char* function =
        "static void kelvor::impl::QOBaseImpl::setPriorityOfCurrentThread(QOPriority)";
    // Nice values run against the priority: 19 gives way to other threads, -10 goes ahead of
    // normal ones. Lowering the value usually needs a privilege, even from 19 back to 0.
    switch (priority) {
        case LOWEST:
            if (!current_thread::setNice(19)) {
                raiseAt(QOException(), 192, function);
            }
            break;
        case NORMAL:
            if (!current_thread::setNice(0)) {
                raiseAt(QOException(), 197, function);
            }
            break;
        case TIME_CRITICAL:
            if (!current_thread::setNice(-10)) {
                raiseAt(QOException(), 202, function);
            }
            break;
    }
}

void QOBaseImpl::setThreadPriority(QOPriority priority) {
    // Caught here because an exception that leaves onThreadStart would end the worker before its
    // first pass.
    try {
        setPriorityOfCurrentThread(priority);
    } catch (const QOException& error) {
        QO_LOG(logging::debug) << "Couldn't set priority of thread " << name << ": " << error.getMessage();
    }
}

}  // namespace kelvor::impl
