#pragma once

#include <cstdint>
#include <string>

namespace kelvor {

// The status a flagged sample shows (0: none), after dropping the flags its signal kind ignores.
int32_t statusCodeFromFlags(uint32_t flags, uint64_t signalKind);
// "No Valid Value", "Voltage Overflow", ...
std::string statusText(int32_t code);

}  // namespace kelvor
