/*
 * Walks the auxiliary outputs by index until one has no value node, computes each output's level
 * from its settings and a demodulator signal, and writes it back if it differs. Missing setting
 * nodes fall back to defaults that leave the signal unscaled and unshifted.
 */
#include "sim/AuxOutputs.hpp"

#include "sim/DemodSignals.hpp"

#include <algorithm>

namespace kelvor {
namespace {

double read(SimNodeTree& tree, const std::string& path, double fallback) {
    const SimNode* node = tree.find(path);
    return node != nullptr ? node->asDouble() : fallback;
}

}  // namespace

std::vector<SimNode*> updateAuxOutputs(SimNodeTree& tree, const std::string& root,
                                       const std::vector<std::complex<double>>& demods, std::uint64_t now) {
    std::vector<SimNode*> changed;
    for (int output = 0;; ++output) {
        const std::string base = root + "auxouts/" + std::to_string(output) + "/";
        SimNode* value = tree.find(base + "value");
        if (value == nullptr) {
            break;
        }
        // A select of -1, also the default, gives signal 0. With pre-offset 0.1, scale 2 and
        // offset 1 the output is then 1.2.
        const double signal = demodSignal(demods, static_cast<long long>(read(tree, base + "demodselect", 0.0)),
                                          static_cast<long long>(read(tree, base + "outputselect", -1.0)));
        const double driven = (signal + read(tree, base + "preoffset", 0.0)) * read(tree, base + "scale", 1.0) +
                              read(tree, base + "offset", 0.0);
        const double lower = read(tree, base + "limitlower", -10.0);
        const double upper = read(tree, base + "limitupper", 10.0);
        // std::clamp is undefined when the lower limit exceeds the upper one, so such a pair
        // limits nothing.
        const double held = lower <= upper ? std::clamp(driven, lower, upper) : driven;
        if (value->doubleValue != held) {
            value->doubleValue = held;
            value->timestamp = now;
            changed.push_back(value);
        }
    }
    return changed;
}

}  // namespace kelvor
