/*
 * Subscribes a module to the nodes behind a figure's selected signals, after erasing the module's
 * path from the text and splitting it at the commas.
 */
#include "figure/SelectedNodes.hpp"

#include <boost/algorithm/string/erase.hpp>

#include <set>

#include "figure/FigureText.hpp"
#include "model/ModuleRun.hpp"
#include "base/PathSignalPair.hpp"

namespace kelvor {

std::size_t subscribeSelectedNodes(ModuleRun& module, const std::string& selection, const std::string& modulePath) {
    std::string list = selection;
    boost::algorithm::erase_all(list, modulePath);
    std::set<std::string> entries;
    splitToSet(list, ",", entries);
    std::set<std::string> subscribedNodes;
    for (const std::string& entry : entries) {
        const std::string node = PathSignalPair(entry).path;
        // Entries can differ in the signal alone: "/a.x,/a.y" gives two entries but one node, and
        // only the first insert subscribes.
        if (!node.empty() && subscribedNodes.insert(node).second) {
            module.subscribe(node);
        }
    }
    return subscribedNodes.size();
}

}  // namespace kelvor
