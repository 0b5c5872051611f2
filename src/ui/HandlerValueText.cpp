#include "ui/HandlerValueText.hpp"

#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cmath>
#include <limits>

namespace kelvor {

std::string doubleText(double value) {
    // The fewest digits that read back as this double, so that a 0.1 the user typed shows as 0.1, laid out
    // as "%.17g" lays them out: plain from 1e-4 up to 1e17, so that a rate reads 1600000, not 1.6e+06.
    char text[400];
    const std::to_chars_result scientific =
        std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    const char* exponentMark = std::find(text, scientific.ptr, 'e');
    if (exponentMark != scientific.ptr) {
        const int exponent = std::atoi(exponentMark + 1);
        if (exponent >= -4 && exponent < 17) {
            const std::to_chars_result fixed = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
            return std::string(text, fixed.ptr);
        }
    }
    return std::string(text, scientific.ptr);
}

double parseDouble(const std::string& text) {
    return boost::lexical_cast<double>(text);
}

int64_t parseInt(const std::string& text) {
    return boost::lexical_cast<int64_t>(text);
}

int64_t truncateToInt(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    // 2^63 is exact as a double; everything at or beyond it saturates.
    constexpr double limit = 9223372036854775808.0;
    if (value >= limit) {
        return std::numeric_limits<int64_t>::max();
    }
    if (value < -limit) {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(value);
}

}  // namespace kelvor
