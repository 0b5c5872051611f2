#pragma once

#include "model/Limit.hpp"
#include "plot/PNGCanvasSettings.hpp"

#include <array>
#include <cstddef>
#include <string>
#include <utility>

namespace kelvor {

// The raster canvas of a signal group: the wave image and, beside the plot a quarter of its width, the
// histogram image. Each wave draws into a layer of its own in both. The axes that place the images belong
// to the plot or the group, which outlive the canvas. Used on the session's thread only.
class PNGCanvas {
public:
    static constexpr std::size_t kWaveImage = 0;
    static constexpr std::size_t kHistogramImage = 1;
    static constexpr std::size_t kImageCount = 2;

    PNGCanvas(const Limit& xAxis, const Limit& yAxis) : xAxis_(xAxis), yAxis_(yAxis) {}

    // Shows or hides the image and makes the wave's layer current in it; a histogram layer starts grey.
    PNGCanvasSettings& selectLayer(std::size_t imageIndex, const std::string& layerName, bool shown);

    bool isShown(std::size_t imageIndex) const { return slots_.at(imageIndex).shown; }
    const PNGCanvasSettings& image(std::size_t imageIndex) const { return slots_.at(imageIndex).image; }
    const Limit& xAxis() const { return xAxis_; }
    const Limit& yAxis() const { return yAxis_; }
    // The layer laid down first: the wave of the plot's selected signal.
    void setBaseLayerName(std::string name) { baseLayerName_ = std::move(name); }

private:
    struct Slot {
        bool shown = false;
        PNGCanvasSettings image;
    };

    const Limit& xAxis_;
    const Limit& yAxis_;
    std::array<Slot, kImageCount> slots_;
    std::string baseLayerName_;
};

}  // namespace kelvor
