#include "base/SplitText.hpp"

#include <array>

namespace kelvor {

std::vector<std::string> splitAtAny(std::string_view text, std::string_view separators) {
    // One look-up per character: a search of the separators for each would cost a call per character.
    std::array<bool, 256> isSeparator{};
    for (const char separator : separators) {
        isSeparator[static_cast<unsigned char>(separator)] = true;
    }
    std::vector<std::string> pieces;
    std::size_t begin = 0;
    for (std::size_t end = 0; end < text.size(); ++end) {
        if (isSeparator[static_cast<unsigned char>(text[end])]) {
            pieces.emplace_back(text.substr(begin, end - begin));
            begin = end + 1;
        }
    }
    pieces.emplace_back(text.substr(begin));
    return pieces;
}

}  // namespace kelvor
