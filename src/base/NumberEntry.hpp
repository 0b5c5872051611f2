#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace kelvor {

// A number typed by a user that cannot be taken; what() says why, in words for the field it came from.
class RefusedNumberEntry : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// A number as a user types it: decimal or exponent form, optionally followed by one SI prefix ("100k",
// "2.5m", "3u" or "3µ" for micro, "1E" for exa), blanks around it allowed. Values that are not finite
// are refused: no instrument setting means "not a number".
double readNumberEntry(std::string_view text);

// The same for a whole number ("2k" is 2000); a fraction is refused, and so is a value a double cannot
// hold exactly unless it is written in digits.
int64_t readWholeNumberEntry(std::string_view text);

}  // namespace kelvor
