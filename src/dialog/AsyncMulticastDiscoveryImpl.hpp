#pragma once

#include "base/QOBaseImpl.hpp"
#include "dialog/DiscoveryCycle.hpp"

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace kelvor::impl {

// The worker thread owns everything but `published` (guarded by `listMutex`) and `stopping` (atomic).
class AsyncMulticastDiscoveryImpl : public QOBaseImpl {
public:
    AsyncMulticastDiscoveryImpl(ExceptionSink* sink, DiscoverySettings discoverySettings);

    void onThreadStart() override;
    // Starts a cycle when its time has come, then sleeps one turn.
    void runOnce() override;
    // Also ends a cycle that listens, before its deadline.
    void stop() override;

    std::vector<DiscoveryServerEntry> getServers() const;
    // The host name, "-" and a new random UUID.
    std::string makeRequestId();

private:
    void runCycleAndPublish();

    const DiscoverySettings settings;
    const std::string hostName;
    std::mt19937 randomEngine;
    std::chrono::steady_clock::time_point nextCycle{};
    int failedCycles = 0;
    mutable std::mutex listMutex;
    std::vector<DiscoveryServerEntry> published;
    // Set by any thread, read by the cycle on the worker thread.
    std::atomic<bool> stopping{false};
};

}  // namespace kelvor::impl
