#pragma once

#include <boost/regex.hpp>

#include <string>

namespace kelvor {

// A module or node path with "*" wildcards as a whole-text, case-insensitive expression: "*" stands for
// one path component, and at the end for the rest. Every other character stands for itself, so a
// browser path can neither fail to compile nor backtrack without end.
boost::regex wildcardToRegex(const std::string& path);
bool hasWildcard(const std::string& path);
bool matchesWildcard(const boost::regex& expression, const std::string& candidate);

}  // namespace kelvor
