#pragma once

#include <cstddef>
#include <functional>

namespace kelvor {

// Runs work on a thread of its own whose stack has the given size, waits for it and throws on what the
// work threw. Code generation recurses as deep as the program nests (a chain of user calls expands one
// inside the other), deeper than a default thread stack holds; the pages are reserved, not committed, so
// an unused stack costs address space only. Throws std::system_error when no such thread can start.
void runOnLargeStack(std::size_t stackBytes, const std::function<void()>& work);

}  // namespace kelvor
