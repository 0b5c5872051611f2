/*
 * Hands out the two paths that the build passes as macros.
 */
#include "support/CheckoutPaths.hpp"

namespace kelvor::test {

std::filesystem::path sourceDir() {
    return KELVOR_SOURCE_DIR;
}

std::filesystem::path binaryDir() {
    return KELVOR_BINARY_DIR;
}

}  // namespace kelvor::test
