/*
 * Thins a stream by each sample's place on the time grid, with both settings read anew at each
 * call.
 */
#include "sim/SimSampleDrop.hpp"

#include <algorithm>

namespace kelvor {

namespace {

constexpr double kLargestPeriod = 1e9;

}  // namespace

SimSampleDrop::SimSampleDrop(SimNodeTree& tree, const std::string& base)
    : count_(&tree.add(simSetting(base + "sim/drop/count", SimNodeKind::integerValue, 0.0, kLargestPeriod))),
      every_(&tree.add(simSetting(base + "sim/drop/every", SimNodeKind::integerValue, 0.0, kLargestPeriod))) {
}

void SimSampleDrop::apply(std::vector<QODemodSample>& samples, std::uint64_t spacing) const {
    const auto count = static_cast<std::uint64_t>(count_->asInteger());
    const auto every = static_cast<std::uint64_t>(every_->asInteger());
    if (count == 0 || every == 0 || spacing == 0) {
        return;
    }
    // With count 2, every 5 and spacing 100, stamps 1000 and 1100 (indices 10 and 11) go, 1200 to
    // 1400 stay.
    std::erase_if(samples,
                  [&](const QODemodSample& sample) { return sample.timeStamp / spacing % every < count; });
}

}  // namespace kelvor
