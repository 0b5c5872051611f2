#pragma once

#include "plot/SVGPlotBase.hpp"
#include "wave/PlotterTimeBase.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace kelvor {

class LocalCallbackProxy;

namespace impl {

// The time trend of a plotter figure: x is seconds before the newest sample of any shown signal (0 at the
// right edge), y the signal value. One proxy follows the node path of every shown signal and moves all
// waves to the newest time stamp together. Used under the session's lock only.
class SVGPlotPlotter : public SVGPlotBase {
public:
    // The owner outlives the plot.
    SVGPlotPlotter(std::string elementId, std::string format, std::string parentElementId,
                   PlotOwner* plotOwner, const PageServices& pageServices, InstrumentServices instrument);

    void init() override;
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;
    void renderPlotArea(ResponseChunk& chunk, ResponseChunkList& chunks) override;
    // Fits the y window to what the waves drew, as the y axis's automatic scaling asks.
    void postRender() override;

    // The x range in seconds: the last bufferSize seconds before the newest sample. The waves keep as much
    // history as the range shows.
    void setBufferSize(double seconds);
    uint64_t getNewestTimestamp() const { return timeBase.newest(); }
    // The callback of the proxy: a shown signal's node got data.
    void onNewData(const std::string& path);
    const std::vector<std::string>& getFollowedPaths() const;

protected:
    std::shared_ptr<SVGWaveBase> createWave(const std::string& waveId, const PlotSignal& signal) override;
    void onSignalRemoved(const PlotSignal& signal) override { onSignalHidden(signal); }
    void onSignalShown(const PlotSignal& signal) override;
    void onSignalHidden(const PlotSignal& signal) override;
    // Time runs linearly.
    std::vector<int32_t> mappingStatesX() const override { return {0}; }

private:
    void follow(const std::string& path, bool on);

    std::shared_ptr<LocalCallbackProxy> proxy;
    PlotterTimeBase timeBase;
};

}  // namespace impl
}  // namespace kelvor
