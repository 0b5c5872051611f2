#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace kelvor {

// Data-server payloads are little-endian and unaligned; these read and write one field of such a payload.
static_assert(std::endian::native == std::endian::little, "the wire helpers copy host-order bytes");

template <typename T>
inline T readLittleEndian(const std::uint8_t* at) {
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

template <typename T>
inline void writeLittleEndian(std::uint8_t* at, T value) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(at, &value, sizeof(T));
}

template <typename T>
inline void appendLittleEndian(std::vector<std::uint8_t>& out, T value) {
    const std::size_t at = out.size();
    out.resize(at + sizeof(T));
    writeLittleEndian(out.data() + at, value);
}

}  // namespace kelvor
