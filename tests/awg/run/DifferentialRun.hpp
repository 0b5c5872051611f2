#pragma once

#include <cstdint>
#include <string>

namespace kelvor::testing {

// The random program of one seed, compiled and run on the executor, against the reference interpreter.
struct DifferentialOutcome {
    std::string source;
    std::string mismatch;  // empty when the compile succeeded and both traces agree
};

// The caller holds compileMutex().
DifferentialOutcome runDifferential(uint32_t seed);

}  // namespace kelvor::testing
