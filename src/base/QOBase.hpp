#pragma once

#include <memory>
#include <string>

namespace kelvor {

namespace impl {
class QOBaseImpl;
}

// The public handle of a threaded component. Releasing the last handle lets the worker thread end after
// its current pass; the handle itself neither stops nor joins. A handle released once `isFinished` shows is
// the last owner: the implementation ends on the releasing thread, which joins the worker.
class QOBase {
public:
    // Creates the component's worker thread without starting it.
    explicit QOBase(std::shared_ptr<impl::QOBaseImpl> impl);
    QOBase(const QOBase&) = delete;
    QOBase& operator=(const QOBase&) = delete;
    virtual ~QOBase();

    virtual void start();
    // Requests the stop and returns at once.
    virtual void stop();
    virtual bool hasException() const;
    // Every component handle forwards these to its implementation.
    virtual void onThreadStart() = 0;
    virtual void runOnce() = 0;
    virtual bool isFinished() const;
    virtual void logClassData();

    std::string getName() const;

protected:
    std::shared_ptr<impl::QOBaseImpl> impl;
};

}  // namespace kelvor
