#pragma once

#include <cstddef>

namespace kelvor::numericalLimits {

// Tiles of one numerical figure: a signal list from the page may name any number of signals, and each
// tile is a whole plot with its parameters.
inline constexpr std::size_t kMaxTiles = 64;
// Plots of deselected signals kept for their settings; the oldest goes first.
inline constexpr std::size_t kMaxParkedPlots = 64;
// A tile name from the page: it is saved with the settings and drawn with every full render.
inline constexpr std::size_t kMaxTileNameLength = 256;

}  // namespace kelvor::numericalLimits
