#pragma once

#include <cstdint>
#include <istream>
#include <vector>

#include "datafile/MATElements.hpp"

namespace kelvor {

// Bounds of the element reader: input is untrusted.
struct MATReadLimits {
    // Data bytes of one element, and bytes inflated from one compressed element.
    static constexpr uint64_t kMaxElementBytes = 256ull << 20;
    // Cells and structs inside each other.
    static constexpr int kMaxNesting = 64;
};

// Reads one element at an element boundary (no file header); an empty pointer for a bare small-form
// tag. Raises QOException on malformed or oversized input.
MATBasePtr readElement(std::istream& stream);

// The empty element for the class of the flags, or for the type of a bare numeric tag.
MATBasePtr createElement(const MATFlags& flags);
MATBasePtr createElement(const MATTag& tag);

// Appends the zlib-inflated input to output; raises when it inflates beyond the limit.
void decompressVector(const std::vector<char>& input, std::vector<char>& output,
                      uint64_t limit = MATReadLimits::kMaxElementBytes);

}  // namespace kelvor
