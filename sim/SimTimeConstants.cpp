/*
 * Rounds filter time constants by the rules of one device family, and changes nothing when the
 * device type gives none.
 */
#include "sim/SimTimeConstants.hpp"

#include <boost/algorithm/string/predicate.hpp>

namespace kelvor {

SimTimeConstants::SimTimeConstants(const std::string& deviceType) {
    if (const auto family = deviceFamilyFromType(deviceType)) {
        rules_.emplace(*family);
    }
}

void SimTimeConstants::apply(SimNode& node) const {
    // Zero and negative values stay unrounded.
    if (rules_ && node.kind == SimNodeKind::doubleValue && boost::ends_with(node.path, "/timeconstant") &&
        node.doubleValue > 0.0) {
        node.doubleValue = rules_->round(node.doubleValue);
    }
}

}  // namespace kelvor
