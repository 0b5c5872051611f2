/*
 * Shortens a text by stepping back from the limit over UTF-8 continuation bytes; the mark comes on
 * top of the limit.
 */
#include "session/LimitedText.hpp"

namespace kelvor {

std::string limitedText(const std::string& text, std::size_t limit, const char* mark) {
    if (text.size() <= limit) {
        return text;
    }
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0u) == 0x80u) {
        --end;
    }
    return text.substr(0, end) + mark;
}

}  // namespace kelvor
