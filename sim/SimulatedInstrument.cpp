#include "sim/SimulatedInstrument.hpp"

#include <algorithm>

namespace kelvor {

namespace {

constexpr double defaultClockBase = 210e6;

double addNodes(SimNodeTree& tree, const SimDeviceIdentity& identity, SimDeviceDescription& description,
                std::uint64_t now) {
    double clockBase = defaultClockBase;
    const SimTimeConstants timeConstants(identity.deviceType);
    for (auto& node : description.nodes) {
        node.timestamp = now;
        timeConstants.apply(node);
        if (node.path == "/" + identity.serial + "/clockbase") {
            clockBase = node.asDouble();
        }
        tree.add(std::move(node));
    }
    return clockBase;
}

}  // namespace

SimulatedInstrument::SimulatedInstrument(SimDeviceIdentity identity, SimDeviceDescription description,
                                         SimNodeTree& tree, std::chrono::steady_clock::time_point epoch,
                                         std::uint64_t seed)
    : identity_(std::move(identity)),
      interfaces_(description.interfaces),
      activeInterface_(interfaces_.empty() ? std::string() : interfaces_.front()),
      tree_(tree),
      clockBase_(addNodes(tree, identity_, description, clockOffset)),
      epoch_(epoch),
      streams_(tree, identity_.serial, clockBase_, seed),
      timeConstants_(identity_.deviceType) {}

bool SimulatedInstrument::supportsInterface(const std::string& name) const {
    return std::any_of(interfaces_.begin(), interfaces_.end(),
                       [&](const std::string& known) { return known == name; });
}

std::uint64_t SimulatedInstrument::ticks(std::chrono::steady_clock::time_point at) const {
    const double seconds = std::chrono::duration<double>(at - epoch_).count();
    return clockOffset + static_cast<std::uint64_t>(std::max(0.0, seconds) * clockBase_);
}

std::vector<SimNode*> SimulatedInstrument::followSetting(const SimNode& changed, std::uint64_t now) {
    if (changed.path != "/" + identity_.serial + "/status/echowrite") {
        return {};
    }
    SimNode* echo = tree_.find("/" + identity_.serial + "/status/echoread");
    if (echo == nullptr) {
        return {};
    }
    echo->integerValue = changed.asInteger();
    echo->timestamp = now;
    return {echo};
}

}  // namespace kelvor
