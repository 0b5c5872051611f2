#pragma once

// The build's factor on the tests' time limits (KELVOR_TEST_TIME_SCALE in cmake/Toolchain.cmake: 2 under
// ThreadSanitizer). Only TestTimeScale.cpp is compiled with it, so that no other compile line of the tests
// differs between the builds that set it.

namespace kelvor::test {

/// How many times longer than its own limit a test waits in this build.
int timeScale();

}  // namespace kelvor::test
