#pragma once

#include <cstdint>
#include <vector>

namespace kelvor {

namespace detail {
// True (and logged) when a buffer holds more than 4096 elements' room and more than twice what it uses.
bool worthShrinking(uint64_t capacity, uint64_t size);
}  // namespace detail

// Gives back a working vector's memory after a burst.
template <class T>
void shrinkToFitIfSparse(std::vector<T>& v) {
    if (detail::worthShrinking(v.capacity(), v.size())) {
        v.shrink_to_fit();
    }
}

}  // namespace kelvor
