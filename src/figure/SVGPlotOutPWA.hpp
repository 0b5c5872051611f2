#pragma once

#include "plot/SVGPlotBase.hpp"

#include <memory>
#include <string>

namespace kelvor {

class SVGMarkerBoxCarBaseline;
class SVGMarkerBoxCarGating;

namespace impl {

// The plot of a PWA unit's wave: amplitude against phase (or time, or a spectrum over frequency or
// harmonic number, as its display settings say), read from its owner tab's session tree. The boxcar tab's
// plot carries the boxcar's gate and baseline windows as markers; their index, the boxcar number, is the
// plot's, set before init. Used under the session's lock only.
class SVGPlotOutPWA : public SVGPlotBase {
public:
    // The owner (the tab, whose id is the parent's) outlives the plot.
    SVGPlotOutPWA(std::string name, std::string elementId, std::string parentElementId, PlotOwner* plotOwner,
                  const PageServices& pageServices, InstrumentServices instrument, bool showBoxcarMarkers);
    ~SVGPlotOutPWA() override;

    // With markers on, adds the gate ("<id>mg") and the baseline ("<id>mb") to the plot area.
    void init() override;
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;
    void renderPlotArea(ResponseChunk& chunk, ResponseChunkList& chunks) override;
    void markXAxisChanged() override;

    // The view flags (spectrum, time axis, harmonic axis) and harmonic count for every wave.
    void applyWaveSettings(const PlotDisplaySettings& settings);

    const std::shared_ptr<SVGMarkerBoxCarGating>& getGatingMarker() const { return gatingMarker; }
    const std::shared_ptr<SVGMarkerBoxCarBaseline>& getBaselineMarker() const { return baselineMarker; }

protected:
    std::shared_ptr<SVGWaveBase> createWave(const std::string& waveId, const PlotSignal& signal) override;
    // Linear and logarithmic only.
    std::vector<int32_t> mappingStatesX() const override { return {0, 1}; }

private:
    const bool showBoxcarMarkers;
    std::shared_ptr<SVGMarkerBoxCarGating> gatingMarker;
    std::shared_ptr<SVGMarkerBoxCarBaseline> baselineMarker;
};

}  // namespace impl
}  // namespace kelvor
