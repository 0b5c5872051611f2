/*
 * Looks up a capability by exact name and raises when the instance lacks it, with no default.
 */
#include "model/FeatureCaps.hpp"

#include "client/QOAPIException.hpp"

namespace kelvor {

uint64_t FeatureCaps::getCap(const std::string& name) const {
    const auto found = caps_.find(name);
    if (found == caps_.end()) {
        BOOST_THROW_EXCEPTION(QOAPIException("Capability not defined."));
    }
    return found->second;
}

}  // namespace kelvor
