#pragma once

namespace kelvor {

// A ThreadSanitizer build runs every program, the simulated data server among them, several times slower. The
// limits after which the user is told that the data server is late grow by the build's factor, so that a test
// of such a build meets what a user of a release build meets. Release and AddressSanitizer builds keep 1.
#ifdef KELVOR_BUILD_TIME_SCALE
inline constexpr int kBuildTimeScale = KELVOR_BUILD_TIME_SCALE;
#else
inline constexpr int kBuildTimeScale = 1;
#endif
static_assert(kBuildTimeScale >= 1);

}  // namespace kelvor
