#include "dialog/AsyncMulticastDiscovery.hpp"

#include <chrono>
#include <thread>

#include "dialog/AsyncMulticastDiscoveryImpl.hpp"

namespace kelvor {

AsyncMulticastDiscovery::AsyncMulticastDiscovery(ExceptionSink& exceptionSink, uint32_t interfaceMask,
                                                 std::vector<uint16_t> ports)
    : QOBase(std::make_shared<impl::AsyncMulticastDiscoveryImpl>(&exceptionSink, interfaceMask,
                                                                 std::move(ports))) {}

void AsyncMulticastDiscovery::onThreadStart() {
    impl->onThreadStart();
}

void AsyncMulticastDiscovery::runOnce() {
    impl->runOnce();
}

namespace impl {

AsyncMulticastDiscoveryImpl::AsyncMulticastDiscoveryImpl(ExceptionSink* sink, uint32_t interfaceMask,
                                                         std::vector<uint16_t> ports)
    : QOBaseImpl("AsyncMulticastDiscovery", sink), interfaceMask_(interfaceMask), ports_(std::move(ports)) {}

void AsyncMulticastDiscoveryImpl::onThreadStart() {
    setThreadPriority(LOWEST);
}

// Keeps the thread's pace low; a pass is where the requests will be sent and the answers read.
void AsyncMulticastDiscoveryImpl::runOnce() {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace impl
}  // namespace kelvor
