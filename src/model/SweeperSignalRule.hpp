#pragma once

#include <map>
#include <optional>
#include <string>

#include "model/SignalProps.hpp"

namespace kelvor {

// The rule of a sweeper signal shown with display suffixes, derived from its node's rule for the bare
// name: "Rms" (the standard deviation), "Pwr" (the mean square), "BWN" (per bandwidth) and "Cal" (relative
// to a reference sweep), in that order after the name, as in "RPwrBWNCal". Nothing for a name that
// carries no suffix or whose bare name the node does not define.
std::optional<SignalPropsSignal> deriveSweeperSignal(const std::map<std::string, SignalPropsSignal>& signals,
                                                     const std::string& name);

}  // namespace kelvor
