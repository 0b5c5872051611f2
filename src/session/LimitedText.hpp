#pragma once

#include <cstddef>
#include <string>

namespace kelvor {

// The text when it has at most `limit` bytes; otherwise its first bytes up to a character boundary (a cut
// UTF-8 text stays valid) followed by the mark.
std::string limitedText(const std::string& text, std::size_t limit, const char* mark);

}  // namespace kelvor
