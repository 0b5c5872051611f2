/*
 * Classifies node kinds, reads numeric nodes as either number type and builds writable settings.
 */
#include "sim/SimNode.hpp"

namespace kelvor {

bool isStreamKind(SimNodeKind kind) {
    switch (kind) {
        case SimNodeKind::doubleValue:
        case SimNodeKind::integerValue:
        case SimNodeKind::bytesValue:
        case SimNodeKind::vector:
            return false;
        // A newly added kind counts as streamed unless it is listed above.
        default:
            return true;
    }
}

double SimNode::asDouble() const {
    return kind == SimNodeKind::integerValue ? static_cast<double>(integerValue) : doubleValue;
}

std::int64_t SimNode::asInteger() const {
    // The cast drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
    return kind == SimNodeKind::doubleValue ? static_cast<std::int64_t>(doubleValue) : integerValue;
}

SimNode simSetting(const std::string& path, SimNodeKind kind, double minimum, double maximum,
                   double initial) {
    SimNode node;
    node.path = path;
    node.kind = kind;
    node.writable = true;
    // The limits are only stored here; initial is not clamped to them, so callers pass a value
    // within range.
    node.minimum = minimum;
    node.maximum = maximum;
    if (kind == SimNodeKind::doubleValue) {
        node.doubleValue = initial;
    } else {
        node.integerValue = static_cast<std::int64_t>(initial);
    }
    return node;
}

}  // namespace kelvor
