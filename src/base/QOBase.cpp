/*
 * Passes the calls on a component's handle to its shared implementation, and creates the worker
 * thread in the constructor, where a shared pointer exists for the weak one the thread needs.
 */
#include "base/QOBase.hpp"

#include "base/QOBaseImpl.hpp"

namespace kelvor {

QOBase::QOBase(std::shared_ptr<impl::QOBaseImpl> body) : impl(std::move(body)) {
    impl->addMainThread(impl);
}

QOBase::~QOBase() = default;

void QOBase::start() {
    impl->start();
}

void QOBase::stop() {
    impl->stop();
}

bool QOBase::hasException() const {
    return impl->hasException();
}

bool QOBase::isFinished() const {
    return impl->isFinished();
}

void QOBase::logClassData() {
    impl->logClassDataTree();
}

std::string QOBase::getName() const {
    return impl->getName();
}

}  // namespace kelvor
