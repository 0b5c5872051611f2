/*
 * Builds frames and reads request payloads. The builder leaves room for the header, appends the
 * body and fills the header in at finish, once the body's length is known.
 */
#include "sim/SimWire.hpp"

namespace kelvor {

SimFrameBuilder::SimFrameBuilder(std::uint16_t type, std::uint16_t reference, std::size_t expectedBody)
    : type_(type), reference_(reference) {
    bytes_.reserve(frameHeaderSize + expectedBody);
    bytes_.resize(frameHeaderSize);
}

SimFrameBuilder& SimFrameBuilder::putString(std::string_view text) {
    // The length field has 16 bits, so a text may have at most 65535 bytes.
    put<std::uint16_t>(static_cast<std::uint16_t>(text.size()));
    return putBytes(text.data(), text.size());
}

SimFrameBuilder& SimFrameBuilder::putBytes(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    bytes_.insert(bytes_.end(), bytes, bytes + size);
    return *this;
}

SimFrame SimFrameBuilder::finish() {
    writeFrameHeader(bytes_.data(), type_, static_cast<std::uint32_t>(bytes_.size() - frameHeaderSize),
                     reference_);
    // Moves the bytes out, so a builder makes one frame only.
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes_));
}

std::string SimPayloadReader::getString() {
    const auto length = get<std::uint16_t>();
    const auto* bytes = take(length);
    return std::string(reinterpret_cast<const char*>(bytes), length);
}

const std::uint8_t* SimPayloadReader::take(std::size_t count) {
    // Subtracting cannot wrap, as position_ never passes size_. At position 8 of 10, a count of 4
    // exceeds the 2 left and throws.
    if (count > size_ - position_) {
        throw SimProtocolError("request payload ends after " + std::to_string(size_) + " bytes, " +
                               std::to_string(position_ + count) + " needed");
    }
    const auto* at = data_ + position_;
    position_ += count;
    return at;
}

}  // namespace kelvor
