#pragma once

#include "plot/SVGPlotBase.hpp"
#include "wave/PlotterTimeBase.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace kelvor {

class HTMLFigureBase;
class LocalCallbackProxy;

namespace impl {

// One tile of the numerical figure: a compact strip with a title and the signal's label on the left, the
// value right-aligned above the value bar, ticks and labels of the value axis (the plot's x axis) below
// it, and a close button. It holds exactly one wave; y is hidden. A proxy follows the signal's node path
// and moves the wave to the newest time stamp. Used under the session's lock only.
class SVGPlotNumerical : public SVGPlotBase {
public:
    static constexpr int32_t kMinWidth = 50;
    static constexpr int32_t kMinHeight = 126;

    // The figure outlives the plot.
    SVGPlotNumerical(std::string elementId, std::string format, std::string parentElementId,
                     HTMLFigureBase* figure, const PageServices& pageServices, InstrumentServices instrument);

    void init() override;
    // The figure marks what must be drawn again; a followed path changes nothing by itself.
    void handleChange(const std::string& /*path*/) override {}
    void subscribe() override;
    void unsubscribe() override;
    int32_t getMinWidth() const override { return kMinWidth; }
    int32_t getMinHeight() const override { return kMinHeight; }
    void onResize(int32_t oldWidth, int32_t oldHeight) override;
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;
    void renderPlotArea(ResponseChunk& chunk, ResponseChunkList& chunks) override;
    // A horizontal wheel zooms through the figure, which zooms the selected tiles together.
    void mouseWheelH(double steps, int32_t x) override;
    void clicked(const std::string& command, int32_t x, int32_t y) override;

    // The alias when there is one, else the display name of the wave; raises std::out_of_range without
    // a wave.
    std::string getName() const;
    // An empty name brings the wave's display name back.
    void setName(const std::string& name);
    // The x window goes to the stored zoom rectangle and stays there (manual scaling).
    void zoomToLimits();
    // The callback of the proxy: the signal's node got data.
    void onNodeUpdate(const std::string& path);

protected:
    std::shared_ptr<SVGWaveBase> createWave(const std::string& waveId, const PlotSignal& signal) override;
    void onSignalRemoved(const PlotSignal& signal) override;
    void onSignalShown(const PlotSignal& signal) override;
    void onSignalHidden(const PlotSignal& signal) override;

private:
    HTMLFigureBase* const figure;
    std::shared_ptr<LocalCallbackProxy> proxy;
    PlotterTimeBase timeBase;
};

}  // namespace impl
}  // namespace kelvor
