#pragma once

#include <cstddef>
#include <string>

namespace kelvor {

class ModuleRun;

// Subscribes the module to each node the figure's signal selection names ("path.signal" entries separated
// by ","; the module's own path is taken out of them first), once per node. Returns how many it subscribed.
std::size_t subscribeSelectedNodes(ModuleRun& module, const std::string& selection, const std::string& modulePath);

}  // namespace kelvor
