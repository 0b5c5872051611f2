#pragma once

// Where the checkout and the build tree lie, for the tests, the benchmarks and their tools. Only
// CheckoutPaths.cpp is compiled with the two paths: every other object's compile line is then the same in a
// clone at another path, and the compiler cache serves it there.

#include <filesystem>

namespace kelvor::test {

/// The checkout the build tree was configured from (resources/, sim/devices/, the tests' fixtures and
/// scripts).
std::filesystem::path sourceDir();

/// The build tree (the simulator's executable, files a test leaves for the next run).
std::filesystem::path binaryDir();

}  // namespace kelvor::test
