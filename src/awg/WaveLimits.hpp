#pragma once

#include "base/BoundedMarkup.hpp"

#include <cstddef>
#include <cstdint>

namespace kelvor {

// What wave files and waveform functions may make the compiler hold. Wave files and programs come from
// clients, so sizes and counts are bounded; past a bound the compile reports message 62.
struct WaveLimits {
    // Sample words of one waveform, all channels: 64 MiB of data.
    static constexpr uint64_t maxWaveformWords = 32ULL * 1024 * 1024;
    // Sample words of all waveforms of one compile together.
    static constexpr uint64_t maxCompileWords = 32ULL * 1024 * 1024;
    // Bytes of one text wave file (a line per sample, 16 bytes a line on average).
    static constexpr uint64_t maxTextFileBytes = 512ULL * 1024 * 1024;
    // Bytes of one raw wave file: a waveform of the largest size.
    static constexpr uint64_t maxRawFileBytes = 2 * maxWaveformWords;
    // Wave files one compile registers.
    static constexpr std::size_t maxWaveFiles = 100000;
    // Folder levels below the waves folder that a wave list searches.
    static constexpr std::size_t maxFolderDepth = 32;
    // The waveform descriptors the instrument reports: a list of flat objects.
    static constexpr MarkupBounds descriptorBounds{16u << 20, 8};
};

}  // namespace kelvor
