/*
 * Splits dotted text into path and signal; without a dot, all of it is path.
 */
#include "base/PathSignalPair.hpp"

namespace kelvor {

PathSignalPair::PathSignalPair(const std::string& text) {
    const auto firstDot = text.find('.');
    path = text.substr(0, firstDot);
    if (firstDot == std::string::npos) {
        return;
    }
    const auto signalStart = text.find_first_not_of('.', firstDot);
    if (signalStart != std::string::npos) {
        // With no later dot, substr runs to the end.
        signal = text.substr(signalStart, text.find('.', signalStart) - signalStart);
    }
}

}  // namespace kelvor
