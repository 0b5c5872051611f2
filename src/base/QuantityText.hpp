#pragma once

#include <string>

namespace kelvor {

// A value as a field of the page shows it: the SI prefix of getSIPrefix, six significant digits (a
// frequency in "Hz" twelve, so that it keeps its resolution), no trailing zeros, then a thin space, the
// prefix and the unit, all as characters (UTF-8; the unit's character references decoded). A unit that
// holds a power takes the prefix as an exponent of the number ("1.5e3 m²"). Without a unit the number
// alone, six significant digits and no prefix; a level in decibels ("dBm") takes no prefix either. Values that are not finite read "NaN", "inf" or "-inf".
std::string formatQuantity(double value, const std::string& unit);
// The same with six significant digits in every unit: a frequency that is read (a bandwidth, a plot's
// range, a rate) and sets no oscillator.
std::string formatReadout(double value, const std::string& unit);

}  // namespace kelvor
