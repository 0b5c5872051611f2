/*
 * Bounds-checks reply payloads and reads length-prefixed strings, moving the offset past a text
 * once its bytes are known to lie within the payload and are copied.
 */
#include "client/ReplyReader.hpp"

#include "base/Exception.hpp"
#include "base/Logging.hpp"

namespace kelvor {

void checkBoundary(std::uint64_t position, std::uint64_t end) {
    if (position > end) {
        QO_LOG(logging::error) << "Corrupt reply data";
        BOOST_THROW_EXCEPTION(QOException());
    }
}

std::string ReplyReader::readString() {
    const std::uint16_t length = read<std::uint16_t>();
    check(length);
    std::string text(reinterpret_cast<const char*>(position()), length);
    offset_ += length;
    return text;
}

}  // namespace kelvor
