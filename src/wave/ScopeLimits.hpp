#pragma once

#include <cstdint>

namespace kelvor {

// Samples of one scope shot per channel: the data server announces the total in the shot's first block,
// and the assembly sizes its buffer by it, so a larger announcement refuses the shot instead.
constexpr uint64_t kMaxScopeShotSamples = uint64_t{1} << 26;

// The longest transform of a scope or PWA spectrum; longer shots use their first 2^24 samples.
constexpr uint64_t kMaxScopeFFTLength = uint64_t{1} << 24;

// Channels of a scope shot.
constexpr uint32_t kScopeChannels = 4;

}  // namespace kelvor
