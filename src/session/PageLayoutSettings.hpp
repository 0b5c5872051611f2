#pragma once

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstdint>

namespace kelvor {

class HTMLObjectBase;
struct SessionContext;

// The columns of the page layout in the user-interface settings, with their rows and tabs; the root's
// session-local parameters write their part of the layout beside them (`SettingsFileParameters::saveLayout`).
void savePageLayout(HTMLObjectBase& root, boost::property_tree::ptree& tree);
// Rebuilds the columns. The root keeps its previous columns when the tree has no "columns", and also when
// a column or row branch is malformed (then beside the columns made so far). The columns build their pages
// from the session's records.
void loadPageLayout(HTMLObjectBase& root, SessionContext& context, const boost::property_tree::ptree& tree,
                    uint32_t version);

}  // namespace kelvor
