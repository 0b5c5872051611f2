#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvor {

// Cuts `text` at every character that is one of `separators`. Adjacent separators give empty pieces and
// an empty text gives one empty piece, so the pieces joined with their separators are the text again.
std::vector<std::string> splitAtAny(std::string_view text, std::string_view separators);

}  // namespace kelvor
