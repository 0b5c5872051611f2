#pragma once

#include <cstddef>
#include <string>
#include <utility>

namespace kelvor {

// Axes, waves and groups keep a unit in the plain form that files need ("Ohm"); the page shows the sign, as
// an entity in markup or as the character in a text.
std::string withOhmSign(const std::string& plain, const char* sign);

// The text written after a number: prefix and unit joined. The non-compact form starts with a thin space;
// a unit with a power keeps its prefix apart (compact: as a scale "1k"); a plain "Ohm" shows as the ohm sign.
std::string formatPrefixedUnit(const std::string& prefix, const std::string& unit, bool compact);

// The exponent text ("e3") and factor of a prefix from G down to z; empty and 1.0 for any other text.
std::pair<std::string, double> prefixToExponent(const std::string& prefix);

// The number of characters a text shows: numeric character references count as one.
std::size_t decodeNumericEntities(const std::string& text);

}  // namespace kelvor
