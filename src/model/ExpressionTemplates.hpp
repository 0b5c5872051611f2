#pragma once

#include <map>
#include <string>
#include <vector>

namespace kelvor {

using PropertyMap = std::map<std::string, std::string>;

// Replaces every "${expression}" in the property texts by the expression's value. The expressions see the
// pieces of the node path that the rule's expression captured as p0 (whole match), p1, p2 ...: integer
// texts as integers, other texts as strings, empty or unmatched pieces as 0. A failing expression becomes
// "[ERROR]" and is logged; nothing is thrown. Each text is scanned once, so a replacement that holds a
// placeholder stays as it is.
PropertyMap expandTemplates(const PropertyMap& properties, const std::vector<std::string>& captures);

}  // namespace kelvor
