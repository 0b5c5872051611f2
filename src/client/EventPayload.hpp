#pragma once

// Checks and decoding of event payloads that poll delivers.

#include <cstddef>
#include <cstdint>

#include "client/QOEvent.hpp"

namespace kelvor {

// True when `size` bytes of event data really hold the `count` samples (or the one record) that an event
// of this value type announces. Value types without a known layout pass.
bool eventDataFits(uint32_t valueType, uint32_t count, const uint8_t* data, std::size_t size);

// Decodes the vector block of a vector event (`size` bytes after the path) into the event's data area as
// a QOVectorData record. Raises QOAPILengthException for a block that cannot be delivered and the plain
// QOException (after "Corrupt reply data") for one that is cut short.
void decodeVectorBlock(const uint8_t* block, std::size_t size, QOEvent& event);

}  // namespace kelvor
