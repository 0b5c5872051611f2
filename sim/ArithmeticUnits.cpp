/*
 * Recomputes each arithmetic unit from the settled demodulator values and the unit's own setting
 * nodes. One routine serves both families of units; the signal its operand numbers count from
 * tells them apart. For each unit it reads two operands, combines them by mode, scales the result
 * and compares it with the node. Just the nodes whose value differs are stamped and collected,
 * cartesian units before polar ones.
 */
#include "sim/ArithmeticUnits.hpp"

#include "sim/DemodSignals.hpp"

namespace kelvor {
namespace {

enum class AUMode { sum = 0, quotient = 1, product = 2 };

double readNode(SimNodeTree& tree, const std::string& path, double fallback) {
    const SimNode* node = tree.find(path);
    return node != nullptr ? node->asDouble() : fallback;
}

double combine(long long mode, double a, double b) {
    switch (static_cast<AUMode>(mode)) {
        case AUMode::sum:
            return a + b;
        case AUMode::quotient:
            return b != 0.0 ? a / b : 0.0;
        case AUMode::product:
            return a * b;
    }
    // A mode outside the enum, such as 3, matches no case and ends here.
    return 0.0;
}

void updateKind(SimNodeTree& tree, const std::string& root, const std::string& kind, long long firstSignal,
                const std::vector<std::complex<double>>& demods, std::uint64_t now, std::vector<SimNode*>& changed) {
    // Units are numbered without gaps: the first index that has no value node ends the loop.
    for (int unit = 0;; ++unit) {
        const std::string base = root + kind + "/" + std::to_string(unit) + "/";
        SimNode* value = tree.find(base + "value");
        if (value == nullptr) {
            break;
        }
        double operands[2];
        for (int k = 0; k < 2; ++k) {
            const std::string op = base + "ops/" + std::to_string(k) + "/";
            const auto signal = static_cast<long long>(readNode(tree, op + "value", 0.0));
            const double scale = readNode(tree, op + "scale", 1.0);
            // The operand's 0 or 1 is added to the family's first signal, so 1 means y (0 + 1) for
            // a cartesian unit and theta (2 + 1) for a polar one. The check keeps a cartesian
            // operand of 2 from reaching r.
            operands[k] = signal == 0 || signal == 1
                              ? scale * demodSignal(demods,
                                                    static_cast<long long>(readNode(tree, op + "demodselect", 0.0)),
                                                    firstSignal + signal)
                              : 0.0;
        }
        const double result = readNode(tree, base + "scale", 1.0) *
                              combine(static_cast<long long>(readNode(tree, base + "mode", 0.0)), operands[0],
                                      operands[1]);
        if (value->doubleValue != result) {
            value->doubleValue = result;
            value->timestamp = now;
            changed.push_back(value);
        }
    }
}

}  // namespace

std::vector<SimNode*> updateArithmeticUnits(SimNodeTree& tree, const std::string& root,
                                            const std::vector<std::complex<double>>& demods, std::uint64_t now) {
    std::vector<SimNode*> changed;
    updateKind(tree, root, "aucarts", static_cast<long long>(DemodSignal::x), demods, now, changed);
    updateKind(tree, root, "aupolars", static_cast<long long>(DemodSignal::r), demods, now, changed);
    return changed;
}

}  // namespace kelvor
