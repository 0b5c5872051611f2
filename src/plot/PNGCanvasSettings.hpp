#pragma once

#include "plot/PNGLayer.hpp"

#include <cstdint>
#include <map>
#include <string>

namespace kelvor {

// What an encoded image carries besides its pixels.
struct PNGWriteSettings {
    std::string title = "Norvale AG";
    std::string author = "Norvale AG";
    std::string description;
    std::string software = "Norvale Web Interface";
    int32_t compressionLevel = 3;
    double gamma = 0.5;
};

// One layered 8-bit raster image: every wave draws into a layer of its own by adding intensities, so dense
// data shows its density; the encoder lays the layers over one another. Used on the thread of the session
// that owns the plot only.
class PNGCanvasSettings {
public:
    // Sizes are capped to 0..Limit::kMaxScreenSize. A changed size clears every layer; the same size
    // clears only the current layer, unless keep is set (which is how persistence works).
    void resize(int32_t newWidth, int32_t newHeight, bool keep);

    // Makes the layer current, creating it (blue to red, cleared) when new; returns whether it was created.
    bool selectLayer(const std::string& name, const std::string& baseName);
    // The current layer; drawing before any selection goes to a new layer "default".
    PNGLayer& currentLayer();

    // Adds the intensity, saturating at 255, to every pixel of the current layer on the line between the
    // two pixels (rows from the bottom), both ends included; pixels outside the image are skipped. The cost
    // is bounded by the image size whatever the end points.
    void drawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t intensity);

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    const std::map<std::string, PNGLayer>& layers() const { return layers_; }
    const std::string& baseLayerName() const { return baseLayerName_; }
    const std::string& currentLayerName() const { return currentLayerName_; }
    uint8_t lineIntensity() const { return lineIntensity_; }
    void setLineIntensity(uint8_t intensity) { lineIntensity_ = intensity; }
    const PNGWriteSettings& writeSettings() const { return writeSettings_; }

private:
    // The current layer's entry, so that a shot's thousands of lines look it up once. A copy starts
    // without it (the entry belongs to the original's map) and finds its own on first use.
    struct CurrentLayerEntry {
        PNGLayer* layer = nullptr;
        CurrentLayerEntry() = default;
        CurrentLayerEntry(const CurrentLayerEntry& /*other*/) noexcept {}
        CurrentLayerEntry& operator=(const CurrentLayerEntry& /*other*/) noexcept {
            layer = nullptr;
            return *this;
        }
        ~CurrentLayerEntry() = default;
    };

    void addRun(uint8_t* column, int32_t topRow, int32_t bottomRow, uint8_t intensity) const;

    PNGWriteSettings writeSettings_;
    int32_t width_ = 1;
    int32_t height_ = 1;
    // Ordered by name: the encoder lays them down in this order after the base layer.
    std::map<std::string, PNGLayer> layers_;
    std::string baseLayerName_;
    uint8_t lineIntensity_ = 8;
    std::string currentLayerName_;
    CurrentLayerEntry current_;
};

}  // namespace kelvor
