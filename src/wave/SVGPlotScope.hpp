#pragma once

#include "plot/SVGPlotBase.hpp"

#include <chrono>
#include <memory>
#include <string>

namespace kelvor {

class SVGWaveScope;

namespace impl {

// The least scope plot: its waves are scope waves, and while a job of any of them is pending the plot
// holds (anyWaveProcessing), so that every scope wave of the plot drops the shots that finish meanwhile.
// Used under the session's lock only.
class SVGPlotScope : public SVGPlotBase {
public:
    SVGPlotScope(std::string elementId, std::string parentElementId, PlotOwner* plotOwner,
                 const PageServices& pageServices, InstrumentServices instrument);

    // Recomputes the hold flag from the waves, then hands the change to them.
    void handleChange(const std::string& path) override;
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;
    void renderPlotArea(ResponseChunk& chunk, ResponseChunkList& chunks) override;

    bool anyWaveProcessing() const { return holding; }
    // From the waves' pending jobs.
    void updateWaveProcessing();
    // How long a wave's teardown waits for its running job (tests shorten it).
    void setWaveStopTimeout(std::chrono::milliseconds timeout) { waveStopTimeout = timeout; }

protected:
    std::shared_ptr<SVGWaveBase> createWave(const std::string& waveId, const PlotSignal& signal) override;

private:
    bool holding = false;
    std::chrono::milliseconds waveStopTimeout;
};

}  // namespace impl
}  // namespace kelvor
