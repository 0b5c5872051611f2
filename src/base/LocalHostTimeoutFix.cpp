/*
 * Does nothing; the call has no effect and cannot fail.
 */
#include "base/LocalHostTimeoutFix.hpp"

namespace kelvor {

void checkForWindowsLocalHostTimeoutFix() {}

}  // namespace kelvor
