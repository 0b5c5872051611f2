/*
 * Converts text and doubles for the value handlers; parsing throws boost::bad_lexical_cast on
 * empty, malformed or out-of-range text.
 */
#include "ui/HandlerValueText.hpp"

#include <boost/lexical_cast.hpp>

#include <cmath>
#include <limits>

namespace kelvor {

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
    // Strict because -2^63 itself fits. The cast drops the fraction, so -2.9 gives -2.
    if (value < -limit) {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(value);
}

}  // namespace kelvor
