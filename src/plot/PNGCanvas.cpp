/*
 * Switches an image to one wave's layer and greys a histogram layer just once, on creation, so
 * later gradients stay.
 */
#include "plot/PNGCanvas.hpp"

namespace kelvor {

PNGCanvasSettings& PNGCanvas::selectLayer(std::size_t imageIndex, const std::string& layerName, bool shown) {
    Slot& slot = slots_.at(imageIndex);
    slot.shown = shown;
    if (slot.image.selectLayer(layerName, baseLayerName_) && imageIndex == kHistogramImage) {
        slot.image.currentLayer().setGradient(150, 150, 150, 150, 150, 150);
    }
    return slot.image;
}

}  // namespace kelvor
