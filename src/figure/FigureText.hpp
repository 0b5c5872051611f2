#pragma once

#include <set>
#include <string>

namespace kelvor {

// Replaces the set by the pieces of the text split at any of the separators, adjacent separators counting
// as one (a separator at either end still gives one empty piece); an empty text clears the set.
void splitToSet(const std::string& text, const std::string& separators, std::set<std::string>& out);

// The texts joined by ",", in the set's order.
std::string joinSet(const std::set<std::string>& texts);

// The level of the path after the first one when that equals the text ("demods" for
// "/dev1/demods/0/sample" and "dev1"); empty otherwise.
std::string getPathLevelAfter(const std::string& path, const std::string& first);

}  // namespace kelvor
