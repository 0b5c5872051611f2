#pragma once

#include <cstdint>

namespace kelvor {

// Draws the value of one echo synchronisation with a legacy server, uniformly over all 32-bit values, from
// one generator for the whole process. Safe to call from several threads.
uint32_t drawEchoValue();

}  // namespace kelvor
