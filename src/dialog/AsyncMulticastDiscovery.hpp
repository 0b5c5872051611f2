#pragma once

#include "base/QOBase.hpp"
#include "dialog/DiscoveryCycle.hpp"

#include <cstdint>
#include <vector>

namespace kelvor {

class ExceptionSink;

namespace impl {
class AsyncMulticastDiscoveryImpl;
}

// Finds data servers and their instruments on the local networks: a thread repeats a discovery cycle
// and publishes the servers that answered, for every browser session to copy.
class AsyncMulticastDiscovery : public QOBase {
public:
    // Address class mask bits: 2 USB network adapters, 4 adapters with a DNS suffix, 8 the others.
    AsyncMulticastDiscovery(ExceptionSink& exceptionSink, std::uint32_t addressClassMask,
                            std::vector<std::uint16_t> ports);
    AsyncMulticastDiscovery(ExceptionSink& exceptionSink, DiscoverySettings settings);

    void onThreadStart() override;
    void runOnce() override;

    // A copy of the latest cycle's servers; empty before the first cycle ended.
    std::vector<DiscoveryServerEntry> getServers() const;

private:
    impl::AsyncMulticastDiscoveryImpl& discovery() const;
};

}  // namespace kelvor
