/*
 * Reads the decimal digits at the end of an id: a backward scan finds where they start and
 * from_chars converts them, so "demod12" gives 12.
 */
#include "device/ControlIndex.hpp"

#include <charconv>

namespace kelvor::detail {

int32_t controlIndexFromId(const std::string& elementId) {
    std::size_t first = elementId.size();
    while (first > 0 && elementId[first - 1] >= '0' && elementId[first - 1] <= '9') {
        --first;
    }
    int32_t index = -1;
    const auto [end, error] = std::from_chars(elementId.data() + first, elementId.data() + elementId.size(), index);
    if (first == elementId.size() || error != std::errc()) {
        return -1;
    }
    return index;
}

}  // namespace kelvor::detail
