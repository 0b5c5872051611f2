#pragma once

#include <cstddef>

namespace kelvor::sweeperFigureLimits {

// Signals the sweeper shows at once; a longer list from the page or a settings file is cut.
inline constexpr std::size_t kMaxSignals = 32;

}  // namespace kelvor::sweeperFigureLimits
