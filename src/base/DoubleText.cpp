#include "base/DoubleText.hpp"

#include <algorithm>
#include <charconv>

namespace kelvor {

std::string doubleText(double value) {
    // The fewest digits that read back as this double, so that a 0.1 the user typed shows as 0.1, laid out
    // as "%.17g" lays them out: plain from 1e-4 up to 1e17, so that a rate reads 1600000, not 1.6e+06.
    char text[400];
    const std::to_chars_result scientific =
        std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    const char* exponentMark = std::find(text, scientific.ptr, 'e');
    if (exponentMark != scientific.ptr) {
        // The text has no terminating zero: the exponent is read within it ("e+06", "e-305").
        const char* digits = exponentMark + 1;
        if (*digits == '+') {
            ++digits;
        }
        int exponent = 0;
        std::from_chars(digits, scientific.ptr, exponent);
        if (exponent >= -4 && exponent < 17) {
            const std::to_chars_result fixed = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
            return std::string(text, fixed.ptr);
        }
    }
    return std::string(text, scientific.ptr);
}

}  // namespace kelvor
