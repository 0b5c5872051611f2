#pragma once

#include <string>

namespace kelvor {

class PathIndexMap;
struct SessionContext;

// The session's path-index map of a configuration key, built on the first request from the key's rule
// and the nodes the data server lists for the device; later requests share it.
PathIndexMap& requestPathIndexMap(SessionContext& context, const std::string& configKey);

}  // namespace kelvor
