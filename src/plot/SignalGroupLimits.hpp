#pragma once

#include <cstddef>

namespace kelvor::signalGroupLimits {

// Groups of one plot: "newgroup" and a settings load add no more. Every group name probe walks them.
inline constexpr std::size_t kMaxGroupsPerPlot = 64;
// Signals of one group: a settings load reads no more.
inline constexpr std::size_t kMaxSignalsPerGroup = 256;

}  // namespace kelvor::signalGroupLimits
