/*
 * Computes the drive factor and the DIO word as functions of the time stamp and the current node
 * values, without stored state. The constructor adds scripting nodes only for units found in the
 * tree; the pointers of a missing unit stay null, and its query then returns the neutral result.
 */
#include "sim/TriggerSources.hpp"

#include <algorithm>
#include <cmath>

namespace kelvor {

TriggerSources::TriggerSources(SimNodeTree& tree, const std::string& root, double clockBase)
    : clockBase_(clockBase) {
    const std::string output = root + "sigouts/0/";
    if (tree.find(output + "on") != nullptr) {
        const std::string base = output + "sim/modulation/";
        modulationLow_ = &tree.add(simSetting(base + "low", SimNodeKind::doubleValue, 0.0, 10.0, 1.0));
        modulationFrequency_ =
            &tree.add(simSetting(base + "frequency", SimNodeKind::doubleValue, 0.0, 1e6, 0.0));
        modulationStep_ = &tree.add(simSetting(base + "steptime", SimNodeKind::doubleValue, 0.0, 1e9, 0.0));
    }
    const std::string dio = root + "dios/0/";
    if (tree.find(dio + "output") != nullptr) {
        dioPeriod_ = &tree.add(simSetting(dio + "sim/period", SimNodeKind::doubleValue, 0.0, 3600.0, 0.0));
        dioWord_ = &tree.add(simSetting(dio + "sim/word", SimNodeKind::integerValue, 0.0, 4294967295.0, 0.0));
    }
}

bool TriggerSources::secondHalf(std::uint64_t timestamp, double period) const {
    // At 210 MHz a period of 1 ms is 210,000 ticks, with the second half starting at 105,000. An
    // odd count gives the extra tick to the second half; the minimum of 2 avoids a modulo by zero.
    const auto ticks = static_cast<std::uint64_t>(std::max(2.0, std::round(period * clockBase_)));
    return timestamp % ticks >= ticks / 2;
}

double TriggerSources::amplitudeFactor(std::uint64_t timestamp) const {
    // The three modulation nodes are added together, so checking one covers all.
    if (modulationLow_ == nullptr) {
        return 1.0;
    }
    const double low = modulationLow_->asDouble();
    const double frequency = modulationFrequency_->asDouble();
    if (frequency > 0.0) {
        return secondHalf(timestamp, 1.0 / frequency) ? low : 1.0;
    }
    const double step = modulationStep_->asDouble();
    if (step > 0.0) {
        // Compares with the time stamp itself: at 210 MHz a step time of 2 s means low below tick
        // 420,000,000.
        return static_cast<double>(timestamp) < step * clockBase_ ? low : 1.0;
    }
    return 1.0;
}

std::uint32_t TriggerSources::dioWord(std::uint64_t timestamp, std::uint32_t outputWord) const {
    if (dioPeriod_ == nullptr) {
        return outputWord;
    }
    const double period = dioPeriod_->asDouble();
    if (period > 0.0 && secondHalf(timestamp, period)) {
        return static_cast<std::uint32_t>(dioWord_->asInteger());
    }
    return outputWord;
}

}  // namespace kelvor
