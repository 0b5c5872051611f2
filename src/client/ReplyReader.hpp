#pragma once

#include "client/LittleEndian.hpp"

#include <cstdint>
#include <string>

namespace kelvor {

// Raises a plain QOException (after logging "Corrupt reply data") when a field ending at `position` would lie
// beyond the `end` of a reply payload; both are offsets into the payload.
void checkBoundary(std::uint64_t position, std::uint64_t end);

// Reads the fields of one reply payload in order, checking each against the payload's end first.
class ReplyReader {
public:
    ReplyReader(const std::uint8_t* data, std::uint32_t length) : data_(data), length_(length) {}

    // Checks that `count` more bytes are there without taking them.
    void check(std::uint64_t count) const { checkBoundary(offset_ + count, length_); }

    template <typename T>
    T read() {
        check(sizeof(T));
        const T value = readLittleEndian<T>(data_ + offset_);
        offset_ += sizeof(T);
        return value;
    }
    // A 16-bit length and that many bytes.
    std::string readString();
    void skip(std::uint64_t count) {
        check(count);
        offset_ += count;
    }
    const std::uint8_t* position() const { return data_ + offset_; }
    std::uint64_t remaining() const { return length_ - offset_; }

private:
    const std::uint8_t* data_;
    std::uint64_t length_;
    std::uint64_t offset_ = 0;
};

}  // namespace kelvor
