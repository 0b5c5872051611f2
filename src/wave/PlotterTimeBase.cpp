#include "wave/PlotterTimeBase.hpp"

namespace kelvor {

bool PlotterTimeBase::accept(uint64_t t, std::optional<uint64_t> historyTicks) {
    const bool newer = t > newestTimestamp;
    const bool clockReset = !newer && historyTicks && newestTimestamp - t > *historyTicks;
    if (!newer && !clockReset) {
        return false;
    }
    newestTimestamp = t;
    return true;
}

void moveTimeOrigin(DataProcessorBase& processor, uint64_t t) {
    if (processor.xOrigin != t) {
        processor.xChanged = true;
        processor.yChanged = true;
    }
    processor.xOrigin = t;
}

}  // namespace kelvor
