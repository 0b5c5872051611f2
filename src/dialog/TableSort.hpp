#pragma once

#include <cstdint>
#include <string>

namespace kelvor {

// Sort state of a dialog table. The naming is inverted on purpose, as the browser expects it:
// "descending" lists the smallest key first, every other order the greatest first.
struct TableSort {
    std::int64_t column = 0;
    std::string order;

    bool smallestFirst() const { return order == "descending"; }
    // The ordering of two keys under this sort.
    template <class Key>
    bool before(const Key& a, const Key& b) const {
        return smallestFirst() ? a < b : b < a;
    }
};

}  // namespace kelvor
