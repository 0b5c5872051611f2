#pragma once

#include <ctime>
#include <type_traits>

#include "node/Data.hpp"

namespace kelvor {

// The value a node holds for an empty last chunk.
template <typename T>
const T& heldLastValue(const qoData<T>& node) {
    if constexpr (std::is_same_v<T, uint64_t>) {
        // No node type of the program holds plain 64-bit values, so that type is not compiled in.
        return node.lastValue;
    } else {
        return node.getLastValue();
    }
}

// The local time now; raises std::runtime_error "could not convert calendar time to local time".
std::tm localTimeNow();

}  // namespace kelvor
