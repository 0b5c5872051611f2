#include "base/FormatDouble.hpp"

#include <cmath>
#include <cstdio>
#include <string>

namespace kelvor {

namespace {

constexpr int kPrecision = 9;
constexpr std::size_t kMaxLength = 27;

// printf writes "e+11" / "e-09"; the column form is "e11" / "e-9", padded back to 14 characters.
std::string exponentForm(double value, int mantissaDigits) {
    char text[64];
    std::snprintf(text, sizeof text, "% .*e", mantissaDigits, value);
    std::string number(text);
    const auto e = number.find('e');
    std::string exponent = number.substr(e + 1);
    const bool negative = exponent[0] == '-';
    exponent.erase(0, 1);
    exponent.erase(0, exponent.find_first_not_of('0'));
    number = number.substr(0, e) + "e" + (negative ? "-" : "") + exponent;
    if (number.size() < 14) {
        number.insert(0, 14 - number.size(), ' ');
    }
    return number;
}

}  // namespace

std::string formatDouble(double value) {
    if (std::isnan(value)) {
        return std::string(11, ' ') + "NaN";
    }
    const double m = std::fabs(value);
    std::string text;
    if (m == 0.0 || (m >= 1e-8 && m < 1e11) || std::isinf(m)) {
        char buffer[400];
        std::snprintf(buffer, sizeof buffer, "% 14.*f", kPrecision, value);
        text = buffer;
    } else if (m >= 1e100 || (m >= 1e-99 && m < 1e-9)) {
        text = exponentForm(value, 7);
    } else if (m >= 1e11 || m >= 1e-9) {
        text = exponentForm(value, 8);
    } else {
        text = exponentForm(value, 6);
    }
    if (text.size() > kMaxLength) {
        text.resize(kMaxLength);
    }
    return text;
}

}  // namespace kelvor
