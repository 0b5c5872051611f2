/*
 * Adds the two nodes that hold an extra tone to the tree and turns them into what a demodulator
 * hears of it. The constructor keeps pointers to the nodes, so they must stay in the tree as long
 * as the object is used. Both are read at each call, so a changed setting acts on the next beat.
 */
#include "sim/InterfererTone.hpp"

#include <complex>
#include <numbers>

namespace kelvor {

InterfererTone::InterfererTone(SimNodeTree& tree, const std::string& root)
    : amplitude_(&tree.add(simSetting(root + amplitudeNode, SimNodeKind::doubleValue, 0.0, 10.0))),
      offset_(&tree.add(simSetting(root + offsetNode, SimNodeKind::doubleValue, -1e9, 1e9))) {}

std::optional<SimBeat> InterfererTone::beat(double driveFrequency, double demodFrequency, double phase) const {
    const double amplitude = amplitude_->asDouble();
    if (amplitude == 0.0) {
        return std::nullopt;
    }
    const double frequency = driveFrequency + offset_->asDouble();
    // The first term is negative for a tone below the demodulation frequency. 1 V peak at phase 0
    // gives 0.707 + 0i.
    return SimBeat{frequency - demodFrequency, amplitude / std::numbers::sqrt2 * std::polar(1.0, -phase)};
}

void InterfererTone::setEverywhere(SimNodeTree& tree, double amplitude, double offset) {
    const std::string amplitudeSuffix = std::string("/") + amplitudeNode;
    const std::string offsetSuffix = std::string("/") + offsetNode;
    tree.forEach([&](SimNode& node) {
        if (node.path.ends_with(amplitudeSuffix)) {
            node.doubleValue = amplitude;
        } else if (node.path.ends_with(offsetSuffix)) {
            node.doubleValue = offset;
        }
    });
}

}  // namespace kelvor
