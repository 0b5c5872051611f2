#pragma once

#include <cstdint>
#include <vector>

#include "base/QOBase.hpp"

namespace kelvor {

class ExceptionSink;

// Finds instruments and data servers on the local networks. For now the component runs its thread and
// sends nothing; the multicast requests come with the session dialog.
class AsyncMulticastDiscovery : public QOBase {
public:
    // Interface mask bits: 2 USB network adapters, 4 adapters with a DNS suffix, 8 adapters without one.
    AsyncMulticastDiscovery(ExceptionSink& exceptionSink, uint32_t interfaceMask,
                            std::vector<uint16_t> ports);

    void onThreadStart() override;
    void runOnce() override;
};

}  // namespace kelvor
