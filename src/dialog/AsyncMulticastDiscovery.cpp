/*
 * Repeats a discovery cycle on a worker thread and keeps the latest list of servers for other
 * threads to copy. The outer class forwards to an implementation object, whose runOnce starts a
 * cycle when one is due and then sleeps. A finished cycle replaces the list under a mutex, which
 * getServers takes as well. An atomic flag set by stop lets a running cycle end early.
 */
#include "dialog/AsyncMulticastDiscovery.hpp"

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "base/RandomToken.hpp"
#include "dialog/AsyncMulticastDiscoveryImpl.hpp"
#include "dialog/DiscoveryLimits.hpp"

#include <boost/asio/ip/host_name.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <cstring>
#include <thread>

namespace kelvor {

AsyncMulticastDiscovery::AsyncMulticastDiscovery(ExceptionSink& exceptionSink, std::uint32_t addressClassMask,
                                                 std::vector<std::uint16_t> ports)
    : AsyncMulticastDiscovery(exceptionSink,
                              DiscoverySettings::standard(addressClassMask, std::move(ports))) {}

AsyncMulticastDiscovery::AsyncMulticastDiscovery(ExceptionSink& exceptionSink, DiscoverySettings settings)
    : QOBase(std::make_shared<impl::AsyncMulticastDiscoveryImpl>(&exceptionSink, std::move(settings))) {}

void AsyncMulticastDiscovery::onThreadStart() {
    impl->onThreadStart();
}

void AsyncMulticastDiscovery::runOnce() {
    impl->runOnce();
}

std::vector<DiscoveryServerEntry> AsyncMulticastDiscovery::getServers() const {
    return discovery().getServers();
}

impl::AsyncMulticastDiscoveryImpl& AsyncMulticastDiscovery::discovery() const {
    // The cast holds because the constructors create the implementation object with exactly this
    // type.
    return static_cast<impl::AsyncMulticastDiscoveryImpl&>(*impl);
}

namespace impl {
namespace {

std::mt19937 seededEngine() {
    const auto seedBytes = randomBytes(sizeof(std::uint32_t));
    std::uint32_t seed = 0;
    std::memcpy(&seed, seedBytes.data(), sizeof seed);
    return std::mt19937(seed);
}

}  // namespace

AsyncMulticastDiscoveryImpl::AsyncMulticastDiscoveryImpl(ExceptionSink* sink,
                                                         DiscoverySettings discoverySettings)
    : QOBaseImpl("AsyncMulticastDiscovery", sink),
      settings(std::move(discoverySettings)),
      hostName(boost::asio::ip::host_name()),
      randomEngine(seededEngine()) {}

void AsyncMulticastDiscoveryImpl::onThreadStart() {}

void AsyncMulticastDiscoveryImpl::runOnce() {
    // The time point starts at the clock's zero, so the first turn normally runs a cycle at once.
    // Afterwards the pause counts from the end of a cycle, so a long cycle does not shorten it.
    if (nextCycle < std::chrono::steady_clock::now()) {
        runCycleAndPublish();
        nextCycle = std::chrono::steady_clock::now() + settings.pause;
    }
    std::this_thread::sleep_for(DiscoveryLimits::turnSleep);
}

void AsyncMulticastDiscoveryImpl::stop() {
    // The flag is raised before the base class stops, so that a cycle in progress can already see
    // it through its callback.
    stopping = true;
    QOBaseImpl::stop();
}

std::vector<DiscoveryServerEntry> AsyncMulticastDiscoveryImpl::getServers() const {
    std::lock_guard lock(listMutex);
    return published;
}

std::string AsyncMulticastDiscoveryImpl::makeRequestId() {
    // The generator works on the member engine by reference, so its state moves on and the next
    // request gets a different id.
    boost::uuids::basic_random_generator<std::mt19937> uuids(randomEngine);
    return hostName + "-" + boost::uuids::to_string(uuids());
}

// A failed cycle is logged and the next one runs; a list that keeps failing is not shown for ever.
void AsyncMulticastDiscoveryImpl::runCycleAndPublish() {
    const DiscoveryRequest request{
        DiscoveryLimits::requestType, DiscoveryLimits::protocolVersion, makeRequestId(), 0, {}, {}};
    try {
        auto servers = runDiscoveryCycle(settings, request, [this] { return stopping.load(); });
        failedCycles = 0;
        // A result without a list keeps the published one, yet still ends a run of failures.
        if (servers) {
            QO_LOG(logging::debug) << "Discovery cycle found " << servers->size() << " data server(s)";
            std::lock_guard lock(listMutex);
            published = std::move(*servers);
        }
    } catch (const std::exception& error) {
        QO_LOG(logging::error) << "Discovery cycle failed: " << error.what();
        // Only failures in a row count, as a cycle that returns resets the counter. With a limit
        // of 3, two failures keep the old list and the third clears it.
        if (++failedCycles >= DiscoveryLimits::maxFailedCycles) {
            std::lock_guard lock(listMutex);
            published.clear();
        }
    }
}

}  // namespace impl
}  // namespace kelvor
