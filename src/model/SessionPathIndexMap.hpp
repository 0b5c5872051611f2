#pragma once

#include <string>

namespace kelvor {

class PathIndexMap;
struct InstrumentServices;
struct SessionRules;

// The session's path-index map of a configuration key, built on the first request from the key's rule
// and the nodes the data server lists for the device; later requests share it.
// Both rules must be read.
PathIndexMap& requestPathIndexMap(const InstrumentServices& instrument, const SessionRules& rules,
                                  const std::string& configKey);

}  // namespace kelvor
