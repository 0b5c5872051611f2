#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvor {

// Bounds of the zoom FFT module that keep values from outside from becoming memory.

// The full transform length is 2^bit: below 16 points no spectrum is made, and 2^24 complex values already
// take 256 MiB per buffer.
inline constexpr int64_t kMinZoomFFTBit = 4;
inline constexpr int64_t kMaxZoomFFTBit = 24;
// Spectra the live result tree keeps for a reader that does not come; the oldest go first.
inline constexpr uint64_t kMaxLiveSpectra = 64;
inline constexpr uint64_t kMaxLiveSpectrumBytes = uint64_t{512} << 20;
// Spectra kept for the transforms to fill again (always one): as many 2^20-point spectra as a reader who
// reads once a second takes, so that a steady stream of spectra touches no fresh memory.
inline constexpr std::size_t kMaxSpareSpectra = 8;
inline constexpr uint64_t kMaxSpareSpectrumBytes = uint64_t{320} << 20;

}  // namespace kelvor
