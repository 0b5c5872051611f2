#pragma once

namespace kelvor {

// Warns when the system's TCP driver lacks the fix for slow loopback connections. The affected driver never
// ran on the systems we support, so there is nothing to check.
void checkForWindowsLocalHostTimeoutFix();

}  // namespace kelvor
