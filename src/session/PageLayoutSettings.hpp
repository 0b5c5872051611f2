#pragma once

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstdint>

namespace kelvor {

class HTMLObjectBase;

// The page layout of the user-interface settings, as the page root saves and restores it: its column
// toggles, output amplitude selections, file format and streamed nodes (session-local parameters) and its
// columns with their rows and tabs.
void savePageLayout(HTMLObjectBase& root, boost::property_tree::ptree& tree);
// Rebuilds the columns. The root keeps its previous columns when the tree has no "columns", and also when
// a column or row branch is malformed (then beside the columns made so far).
void loadPageLayout(HTMLObjectBase& root, const boost::property_tree::ptree& tree, uint32_t version);

}  // namespace kelvor
