#pragma once

#include <cstdint>

namespace kelvor {

// How a grid cell takes its value from the samples around its time: the first sample at or after it, or
// the straight line between the samples on both sides. The numbers are the modules' setting codes.
enum class GridInterpolation : int { next = 0, linear = 2 };

// The order in which the cells of a row are written: left to right, right to left, or every odd row right
// to left (a scan that goes back and forth).
enum class GridDirection : int { forward = 0, reverse = 1, alternating = 2 };

// One row of a resampling grid (rows x columns cells, time `start + i * step` for column i).
struct GridWindow {
    uint64_t start = 0;
    uint64_t step = 0;
    uint64_t columns = 0;
    uint64_t row = 0;
    uint64_t rows = 1;
    // Stored in the grid's chunk.
    uint64_t trigger = 0;
    GridInterpolation interpolation = GridInterpolation::next;
    GridDirection direction = GridDirection::forward;
    // Averages a cell's hits across passes instead of overwriting it.
    bool average = false;
    // Starts a new grid chunk and new hit counts.
    bool newChunk = false;
};

}  // namespace kelvor
