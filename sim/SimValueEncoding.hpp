#pragma once

#include "sim/SimNode.hpp"
#include "sim/SimWire.hpp"

#include <cstdint>
#include <string_view>

namespace kelvor {

// A value message (type 15) with a setting's current value: value type 32, 33 or 38 (with the time stamp
// of its last change), or 1, 2 or 7 for a client of the legacy server. Reference 0 makes it an event.
SimFrame encodeSettingValue(const SimNode& node, std::uint16_t reference, bool legacy);

// A value message with `count` samples of `sampleSize` bytes each, back to back.
SimFrame encodeSamples(std::uint16_t reference, std::uint16_t valueType, std::string_view path,
                       const void* samples, std::uint32_t count, std::size_t sampleSize);

// The offset of the first sample's time stamp in an event of this value type, counted from the start of the
// frame; -1 when the value type has no leading time stamp.
std::ptrdiff_t firstTimestampOffset(const std::vector<std::uint8_t>& frame);

}  // namespace kelvor
