#pragma once

#include "plot/SVGPlotBase.hpp"

#include <chrono>
#include <memory>
#include <string>

namespace kelvor {

class SVGMarkerScopeTrigger;
class SVGWaveScope;

namespace impl {

// The least scope plot: its waves are scope waves, and while a job of any of them is pending the plot
// holds (anyWaveProcessing), so that every scope wave of the plot drops the shots that finish meanwhile.
// The plot draws the scope's trigger level as a draggable marker (a KX2's in volts, through the figure's
// "/local/<figure>/triglevelvolts"), shown while the figure's "/local/<figure>/showtrigger" is set. Used under the session's lock only.
class SVGPlotScope : public SVGPlotBase {
public:
    SVGPlotScope(std::string elementId, std::string parentElementId, PlotOwner* plotOwner,
                 const PageServices& pageServices, InstrumentServices instrument);

    // A new shot: recomputes the hold flag from the waves; the waves take the shot themselves.
    void handleChange(const std::string& path) override;
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;
    void renderPlotArea(ResponseChunk& chunk, ResponseChunkList& chunks) override;

    // Creates the trigger marker.
    void init() override;
    // The axis, every wave and the trigger marker.
    void markYAxisChanged() override;
    // Empty without a detected instrument.
    const std::shared_ptr<SVGMarkerScopeTrigger>& getTriggerMarker() const { return triggerMarker; }

    // Takes the settings and hands them to every wave.
    void applyWaveSettings(const PlotDisplaySettings& settings);
    // Every wave takes the label and unit of the value axis.
    void shareValueUnit();
    // Averaging weight and persistence of every wave; clear discards what they accumulated.
    void setWaveAveraging(int64_t weight, bool persistence, bool clear);

    bool anyWaveProcessing() const { return holding; }
    // From the waves' pending jobs.
    void updateWaveProcessing();
    // How long a wave's teardown waits for its running job (tests shorten it).
    void setWaveStopTimeout(std::chrono::milliseconds timeout) { waveStopTimeout = timeout; }

protected:
    std::shared_ptr<SVGWaveBase> createWave(const std::string& waveId, const PlotSignal& signal) override;

private:
    std::shared_ptr<SVGMarkerScopeTrigger> triggerMarker;
    bool holding = false;
    std::chrono::milliseconds waveStopTimeout;
};

}  // namespace impl
}  // namespace kelvor
