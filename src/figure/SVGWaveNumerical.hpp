#pragma once

#include "base/PathSignalPair.hpp"
#include "model/Limit.hpp"
#include "plot/PNGCanvasSettings.hpp"
#include "wave/DataProcessorWaveNumerical.hpp"
#include "wave/SVGWaveMathBase.hpp"

#include <cstdint>
#include <string>

namespace kelvor {

class SVGPlotBase;

namespace impl {

// The one signal of a numerical tile: its value with unit, right-aligned above the value bar, and the bar
// itself, an image of one pixel row stretched over the value axis. Its own range is the value axis (the
// plot's x axis), set up from the signal's properties. Rendered inside its plot it writes its group;
// alone it sends only the value text, its class and the bar image. Used under the session's lock only.
class SVGWaveNumerical : public SVGWaveMathBase {
public:
    static constexpr int32_t kRenderOrder = 2100;
    // The bar: 12 pixels high, 65 below the top of the tile; the value's baseline 55 below it.
    static constexpr int32_t kBarTop = 65;
    static constexpr int32_t kBarHeight = 12;
    static constexpr int32_t kValueBaseline = 55;

    // The plot outlives its waves; the wave takes a copy of the plot's x range.
    SVGWaveNumerical(const std::string& waveId, SVGPlotBase& plot, const PathSignalPair& waveSignal);

    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;

    bool isVisible() const override { return visible; }
    void setVisible(bool shown) override { visible = shown; }
    const Limit& getLimit() const override { return own; }
    WaveExtents getExtents() const override { return extents; }
    // The value text as the tile shows it.
    void exportData(std::ostream& out) const override;
    void setXLimit(const Limit& limit, bool all) override;
    void setYLimit(const Limit& limit, bool all) override;

    // Moves the wave to the plot's newest time stamp.
    void setLatestTimestamp(uint64_t timestamp);
    DataProcessorWaveNumerical& getProcessor() override { return processor; }

protected:
    void onSignalUnitChanged() override;

private:
    // Pushes the node's new samples; false when the signal has no data.
    bool convert();
    void updateLimits();
    void setUpAxis();
    // The bar image's element, its picture a PNG data URL, or none with binary frames.
    std::string imageElement(bool binaryFrames) const;
    void sendBinaryImage(ResponseChunkList& chunks) const;
    std::string valueClass() const;
    std::string valueText() const;

    Limit own;
    mutable DataProcessorWaveNumerical processor;
    PNGCanvasSettings image;
    WaveExtents extents;
    bool visible = true;
};

}  // namespace impl
}  // namespace kelvor
