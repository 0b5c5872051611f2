/*
 * Derives the level of each trigger input from the time stamp and the current values of its
 * scripting nodes, keeping no history, so the same time stamp gives the same word until a node is
 * changed.
 */
#include "sim/TriggerInputs.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace kelvor {

TriggerInputs::TriggerInputs(SimNodeTree& tree, const std::string& root, double clockBase)
    : clockBase_(clockBase) {
    static constexpr std::array<std::uint32_t, 4> bitOfInput{4, 8, 1, 2};
    for (std::size_t i = 0; i < bitOfInput.size(); ++i) {
        const std::string base = root + "triggers/in/" + std::to_string(i) + "/";
        // Stopping at the first gap keeps an input's index in inputs_ equal to its number in the
        // node path.
        if (tree.find(base + "level") == nullptr) {
            break;
        }
        Input input;
        input.bit = bitOfInput[i];
        input.state = &tree.add(simSetting(base + "sim/state", SimNodeKind::integerValue, 0.0, 1.0));
        input.frequency = &tree.add(simSetting(base + "sim/frequency", SimNodeKind::doubleValue, 0.0, 1e6));
        inputs_.push_back(input);
    }
}

std::uint32_t TriggerInputs::word(std::uint64_t timestamp) const {
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
        if (high(i, timestamp)) {
            bits |= inputs_[i].bit;
        }
    }
    return bits;
}

bool TriggerInputs::high(std::size_t input, std::uint64_t timestamp) const {
    if (input >= inputs_.size()) {
        return false;
    }
    const Input& in = inputs_[input];
    const double frequency = in.frequency->asDouble();
    if (frequency > 0.0) {
        // At least 2 ticks, so that the modulo is defined and both halves exist. With 210 MHz and
        // 1 MHz the period is 210 ticks: high for 0 to 104, low for 105 to 209.
        const auto period = static_cast<std::uint64_t>(std::max(2.0, std::round(clockBase_ / frequency)));
        return timestamp % period < period / 2;
    }
    return in.state->asInteger() != 0;
}

}  // namespace kelvor
