/*
 * Decides whether a buffer is sparse enough to reallocate: 10000 slots for 4000 elements are,
 * 10000 for 5000 are not.
 */
#include "base/ShrinkToFit.hpp"

#include "base/Logging.hpp"

namespace kelvor::detail {

bool worthShrinking(uint64_t capacity, uint64_t size) {
    if (capacity <= 4096 || capacity <= 2 * size) {
        return false;
    }
    QO_LOG(logging::debug) << "Shrinking vector from " << capacity << " to " << size << ".";
    return true;
}

}  // namespace kelvor::detail
