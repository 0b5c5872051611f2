#include "sim/AuxOutputs.hpp"

#include <algorithm>

namespace kelvor {
namespace {

double read(SimNodeTree& tree, const std::string& path, double fallback) {
    const SimNode* node = tree.find(path);
    return node != nullptr ? node->asDouble() : fallback;
}

}  // namespace

std::vector<SimNode*> updateAuxOutputs(SimNodeTree& tree, const std::string& root, std::uint64_t now) {
    std::vector<SimNode*> changed;
    for (int output = 0;; ++output) {
        const std::string base = root + "auxouts/" + std::to_string(output) + "/";
        SimNode* value = tree.find(base + "value");
        if (value == nullptr) {
            break;
        }
        const double driven =
            read(tree, base + "preoffset", 0.0) * read(tree, base + "scale", 1.0) + read(tree, base + "offset", 0.0);
        const double lower = read(tree, base + "limitlower", -10.0);
        const double upper = read(tree, base + "limitupper", 10.0);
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
