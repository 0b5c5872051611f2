/*
 * Reduces a sample's flag word to one status code, masking out what the signal kind ignores, and
 * turns such a code into display text.
 */
#include "wave/StatusCodes.hpp"

namespace kelvor {

int32_t statusCodeFromFlags(uint32_t flags, uint64_t signalKind) {
    if (flags == 0) {
        return 0;
    }
    // Kind 6 still reacts to 0x1000 and 0x10000, kind 7 to 0x2000 and 0x20000. Other kinds ignore
    // all four, so codes 6 and 7 never arise for them.
    const uint32_t ignored = signalKind == 6 ? 0x22703u : signalKind == 7 ? 0x11703u : 0x33703u;
    const uint32_t left = flags & ~ignored;
    if (left == 0) {
        return 0;
    }
    // The order of the tests is their priority: 0x90 gives 2, not 5.
    if (left & 0x10u) {
        return 2;
    }
    if (left & 0x20u) {
        return 3;
    }
    if (left & 0x40u) {
        return 4;
    }
    if (left & 0x80u) {
        return 5;
    }
    if (left & 0x1000000u) {
        return 8;
    }
    if (left & 0x3000u) {
        return 6;
    }
    if (left & 0x30000u) {
        return 7;
    }
    // A remaining flag that no test covers, such as 0x4, ends here.
    return 1;
}

std::string statusText(int32_t code) {
    switch (code) {
        case 0: return "No error - please report!";
        case 1: return "No Valid Value";
        case 2: return "Voltage Overflow";
        case 3: return "Current Overflow";
        case 4: return "Voltage Underflow";
        case 5: return "Current Underflow";
        case 6: return "Suppression";
        case 7: return "Strong Compensation";
        case 8: return "Open Detected";
        default: return "Unknown error - please report!";
    }
}

}  // namespace kelvor
