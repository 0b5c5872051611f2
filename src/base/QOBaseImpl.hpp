#pragma once

#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

namespace boost {
class exception_ptr;
}

namespace kelvor {
class ExceptionSink;
class QOBase;
class QOException;
}  // namespace kelvor

namespace kelvor::impl {

class ThreadClass;

// The implementation of a threaded component: derived classes supply the hooks that its worker thread
// runs; the base starts, stops, prunes and logs its child components with it.
class QOBaseImpl {
public:
    enum QOPriority { LOWEST = -1, NORMAL = 0, TIME_CRITICAL = 1 };

    // The exception sink is the owner's and outlives the component.
    QOBaseImpl(std::string name, ExceptionSink* exceptionSink);
    QOBaseImpl(const QOBaseImpl&) = delete;
    QOBaseImpl& operator=(const QOBaseImpl&) = delete;
    virtual ~QOBaseImpl();

    // Starts the worker thread, then the children.
    virtual void start();
    // Asks the worker thread, then the children, to stop; does not wait.
    virtual void stop();
    virtual bool hasException() const;
    // True once the worker thread and every child have finished.
    virtual bool isFinished() const;
    // True while no stop was requested.
    virtual bool isRunning() const;
    // Run on the worker thread: once before the loop, once per pass, once after a loop that ended without
    // an exception.
    virtual void onThreadStart() = 0;
    virtual void runOnce() = 0;
    virtual void onThreadEnd() {}
    // A failure of a pass that the thread outlives (for example a data server that went away, which the next
    // passes reach again); false ends the thread with it.
    virtual bool outlives(const QOException& /*error*/) { return false; }
    // Rethrows the exception; a transport error becomes a QODeviceException carrying it as nested cause.
    virtual void translateQOException(const boost::exception_ptr& exception);
    virtual void logClassData();

    // Called by the handle with a weak pointer to this object.
    void addMainThread(const std::weak_ptr<QOBaseImpl>& self);
    // A child added once a stop was requested is stopped at once.
    void addChild(std::shared_ptr<QOBase> child);
    std::string getName() const;
    void logClassDataTree();
    // Stops failed children and drops finished ones; run by the worker after every pass.
    void pruneChildren();
    // Logs the worker loop's pass times every 20 s under the given text; off unless called before start.
    void enableLoopStatistics(const std::string& text);

    // Raises QOException when the system refuses.
    static void setPriorityOfCurrentThread(QOPriority priority);
    // For onThreadStart: a refusal is logged, not raised.
    void setThreadPriority(QOPriority priority);

protected:
    const std::string name;
    ExceptionSink* const exceptionSink;

private:
    std::shared_ptr<ThreadClass> mainThread;
    std::vector<std::shared_ptr<QOBase>> children;
    mutable std::shared_mutex childrenMutex;
};

}  // namespace kelvor::impl
