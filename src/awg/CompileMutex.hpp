#pragma once

#include <mutex>

namespace kelvor {

// The compiler keeps process-wide state (parse state, message table, target parameters, counters, the
// assembler's label table). Whoever compiles, assembles or parses holds this mutex for the whole run.
std::mutex& compileMutex();

}  // namespace kelvor
