#include "plot/PNGCanvasSettings.hpp"

#include "model/Limit.hpp"

#include <algorithm>
#include <cstdlib>

namespace kelvor {

namespace {

// End points may lie anywhere in the 32-bit range: products of two spans need more than 64 bits.
__extension__ using WideInt = __int128;

// How far a line that moves `minor` (>= 0) along one axis while it moves `major` (> 0) along the other has
// moved along the first after `steps` steps: Bresenham's midpoint rule, a tie staying on the start's side.
int64_t minorOffset(int64_t steps, int64_t minor, int64_t major) {
    return static_cast<int64_t>((WideInt{2} * steps * minor + major - 1) / (WideInt{2} * major));
}

uint8_t saturatingAdd(uint8_t pixel, uint8_t intensity) {
    const auto sum = static_cast<uint8_t>(pixel + intensity);
    return sum < pixel ? uint8_t{255} : sum;
}

int32_t cappedSize(int32_t size) {
    return std::clamp(size, 0, Limit::kMaxScreenSize);
}

}  // namespace

void PNGCanvasSettings::resize(int32_t newWidth, int32_t newHeight, bool keep) {
    newWidth = cappedSize(newWidth);
    newHeight = cappedSize(newHeight);
    const bool sizeChanged = newWidth != width_ || newHeight != height_;
    if (keep && !sizeChanged) {
        return;
    }
    width_ = newWidth;
    height_ = newHeight;
    const auto count = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    for (auto& [name, layer] : layers_) {
        if (sizeChanged || name == currentLayerName_) {
            layer.pixels().assign(count, 0);
        }
    }
}

bool PNGCanvasSettings::selectLayer(const std::string& name, const std::string& baseName) {
    auto [layer, created] = layers_.try_emplace(name);
    if (created) {
        layer->second.pixels().assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
    }
    currentLayerName_ = name;
    baseLayerName_ = baseName;
    current_.layer = &layer->second;
    return created;
}

PNGLayer& PNGCanvasSettings::currentLayer() {
    if (currentLayerName_.empty()) {
        selectLayer("default", "default");
    }
    if (current_.layer == nullptr) {
        current_.layer = &layers_.at(currentLayerName_);
    }
    return *current_.layer;
}

void PNGCanvasSettings::addRun(uint8_t* column, int32_t topRow, int32_t bottomRow, uint8_t intensity) const {
    // Rows count from the bottom, bytes of a column from the top: the run is contiguous.
    uint8_t* first = column + (height_ - 1 - topRow);
    uint8_t* const last = column + (height_ - 1 - bottomRow);
    for (; first <= last; ++first) {
        *first = saturatingAdd(*first, intensity);
    }
}

void PNGCanvasSettings::drawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t intensity) {
    if (width_ <= 0 || height_ <= 0 || std::max(y0, y1) < 0 || std::min(y0, y1) >= height_) {
        return;
    }
    uint8_t* const pixels = currentLayer().pixels().data();
    const auto plot = [&](int64_t column, int64_t row) {
        if (column >= 0 && column < width_ && row >= 0 && row < height_) {
            uint8_t& pixel = pixels[column * height_ + (height_ - 1 - row)];
            pixel = saturatingAdd(pixel, intensity);
        }
    };
    const int64_t dx = int64_t{x1} - x0;
    const int64_t dy = int64_t{y1} - y0;
    const int64_t spanX = std::abs(dx);
    const int64_t spanY = std::abs(dy);

    if (spanY > spanX) {
        // Steep: one pixel per row, from the lower end up.
        const bool upwards = dy > 0;
        const int64_t startX = upwards ? x0 : x1;
        const int64_t startY = upwards ? y0 : y1;
        const int64_t endY = upwards ? y1 : y0;
        const int64_t stepX = (upwards ? dx : -dx) < 0 ? -1 : 1;
        const int64_t firstRow = std::max<int64_t>(startY, 0);
        const int64_t lastRow = std::min<int64_t>(endY, height_ - 1);
        const auto columnAt = [&](int64_t row) { return startX + stepX * minorOffset(row - startY, spanX, spanY); };
        // A line whose column moves less than half a pixel over the image height is drawn as one run.
        if (WideInt{2} * spanX * height_ < spanY) {
            const int64_t column = columnAt(firstRow);
            if (column >= 0 && column < width_) {
                addRun(pixels + column * height_, static_cast<int32_t>(lastRow), static_cast<int32_t>(firstRow),
                       intensity);
            }
            return;
        }
        for (int64_t row = firstRow; row <= lastRow; ++row) {
            plot(columnAt(row), row);
        }
        return;
    }
    if (spanX == 0) {
        // A single pixel.
        plot(x0, y0);
        return;
    }
    // Flat: one pixel per column, from the left end on.
    const bool rightwards = dx > 0;
    const int64_t startX = rightwards ? x0 : x1;
    const int64_t startY = rightwards ? y0 : y1;
    const int64_t endX = rightwards ? x1 : x0;
    const int64_t stepY = (rightwards ? dy : -dy) < 0 ? -1 : 1;
    for (int64_t column = std::max<int64_t>(startX, 0), last = std::min<int64_t>(endX, width_ - 1); column <= last;
         ++column) {
        plot(column, startY + stepY * minorOffset(column - startX, spanY, spanX));
    }
}

}  // namespace kelvor
