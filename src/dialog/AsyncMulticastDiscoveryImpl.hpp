#pragma once

#include <cstdint>
#include <vector>

#include "base/QOBaseImpl.hpp"

namespace kelvor::impl {

class AsyncMulticastDiscoveryImpl : public QOBaseImpl {
public:
    AsyncMulticastDiscoveryImpl(ExceptionSink* sink, uint32_t interfaceMask, std::vector<uint16_t> ports);

    void onThreadStart() override;
    void runOnce() override;

private:
    const uint32_t interfaceMask_;
    const std::vector<uint16_t> ports_;
};

}  // namespace kelvor::impl
