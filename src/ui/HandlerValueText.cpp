#include "ui/HandlerValueText.hpp"

#include <boost/lexical_cast.hpp>

#include <charconv>
#include <cmath>
#include <limits>

namespace kelvor {
namespace {
constexpr int kDoubleTextDigits = std::numeric_limits<double>::max_digits10;
}

std::string doubleText(double value) {
    // The text of a lexical cast (17 significant digits, "%g" style) without building a stream per value.
    char text[32];
    const std::to_chars_result end =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, kDoubleTextDigits);
    return std::string(text, end.ptr);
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
