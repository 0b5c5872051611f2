#pragma once

#include "awg/Asm.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace kelvor {

// The asm text of a list and its line records, made in one pass: a long program's list is larger than
// the processor's last cache, and every pass over it reads it from memory again.
struct AsmListing {
    std::string text;
    // (address from 0, instruction index, asm line, source line) per instruction; labels count as asm
    // lines but take no address.
    std::vector<int32_t> lineRecords;
};

AsmListing listAsm(const AsmList& list);

}  // namespace kelvor
