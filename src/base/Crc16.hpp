#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvor {

// CRC-16/CCITT-FALSE (also CRC-16/IBM-3740): polynomial 0x1021, initial value 0xFFFF, most significant bit
// first, no final XOR. "123456789" gives 0x29B1.
std::uint16_t crc16CcittFalse(const void* data, std::size_t size);

}  // namespace kelvor
