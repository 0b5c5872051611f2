#pragma once

#include "base/PathSignalPair.hpp"
#include "plot/SVGPlotBase.hpp"

#include <memory>
#include <string>

namespace kelvor {

class ModuleRun;
class SVGMarkerSWTrigLevel;
class SVGMarkerSWTrigTracking;

namespace impl {

// The plot of the trigger tab: the records of the tab's trigger module, one wave per selected signal,
// against the time from each record's trigger. It follows the module's trigger type and node: the wave
// that shows the trigger signal carries the level marker and the filtered-signal marker as the type asks.
// Its waves read the module's results. Used under the session's lock only.
class SVGPlotTrigger : public SVGPlotBase {
public:
    // The owner (the trigger figure, whose id is the tab in the module's paths) and the module outlive the
    // plot.
    SVGPlotTrigger(std::string elementId, std::string parentElementId, PlotOwner* plotOwner,
                   const PageServices& pageServices, InstrumentServices instrument, ModuleRun& module);

    // Follows the module's trigger type and node.
    void init() override;
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;
    void renderPlotArea(ResponseChunk& chunk, ResponseChunkList& chunks) override;
    DAQNodeTree* getNodeTree() override;

    // Moves the markers to the wave of the module's trigger signal, as its trigger type asks.
    void bindTriggerNode(const std::string& changedPath);

    const std::shared_ptr<SVGMarkerSWTrigLevel>& getLevelMarker() const { return levelMarker; }
    const std::shared_ptr<SVGMarkerSWTrigTracking>& getTrackingMarker() const { return trackingMarker; }
    const PathSignalPair& getMarkedSignal() const { return markedSignal; }

protected:
    std::shared_ptr<SVGWaveBase> createWave(const std::string& waveId, const PlotSignal& signal) override;

private:
    std::string modulePath() const;
    void removeMarkers();

    ModuleRun& module;
    std::shared_ptr<SVGMarkerSWTrigLevel> levelMarker;
    std::shared_ptr<SVGMarkerSWTrigTracking> trackingMarker;
    PathSignalPair markedSignal;
    std::shared_ptr<LocalParameterInt> triggerType;
    std::shared_ptr<LocalParameterString> triggerNode;
};

// Which markers a trigger type draws: edge (1) and pulse (3) the level and the filtered signal, the
// tracking types (4, 7) the filtered signal with level and band on it, every other type none.
enum class TriggerMarkerKind { none, level, tracking };
TriggerMarkerKind triggerMarkerKind(int64_t triggerType);

}  // namespace impl
}  // namespace kelvor
