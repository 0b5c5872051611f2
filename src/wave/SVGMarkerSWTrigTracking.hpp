#pragma once

#include "plot/SVGMarkerHorizontalBar.hpp"
#include "wave/DataProcessorWaveSVGStripe.hpp"

#include <memory>
#include <string>

namespace kelvor {

class LocalCallbackProxy;
class LocalParameterBool;
class LocalParameterDouble;
class LocalParameterInt;
class ModuleRun;

// A marker that follows a wave instead of a straight bar: a baseline with a level riding on it and a band
// around the level. value, bandLow and bandHigh are offsets from the baseline.
class SVGMarkerWaveStripe : public SVGMarkerBase {
public:
    using SVGMarkerBase::SVGMarkerBase;

    void setLower(double low) { bandLow = low; }
    void setUpper(double high) { bandHigh = high; }

protected:
    double value = 0.0;
    double bandLow = 0.0;
    double bandHigh = 0.0;
};

// The software trigger's low-pass filtered trigger signal on the wave of that signal, drawn while the
// tab's trigger bandwidth is on; for the tracking trigger types also the level on the filtered signal and
// the hysteresis band. The points come from the module's "/<device>/trigger/0/lowpass" result, counted from
// the trigger time of its latest record. It cannot be dragged. Used under the session's lock only.
class SVGMarkerSWTrigTracking : public SVGMarkerWaveStripe {
public:
    // modulePath: "/module/<tab>/trigger"; the module outlives the marker; tracking: draw level and band.
    SVGMarkerSWTrigTracking(std::string elementId, std::string format, std::string parentElementId,
                            const PageServices& pageServices, EventHandlerBase* panHandler, const Limit* x,
                            const Limit* y, std::string modulePath, ModuleRun& module, std::string tab,
                            std::string deviceSerial, bool tracking);
    ~SVGMarkerSWTrigTracking() override;

    // Binds the module's settings, the tab's bandwidth switch and the filtered signal's result.
    void init() override;
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;

    bool isTracking() const { return tracking; }
    const DataProcessorWaveSVGStripe& getProcessor() const { return *processor; }

private:
    const std::string modulePath;
    ModuleRun& module;
    const std::string tab;
    const std::string deviceSerial;
    const bool tracking;
    const std::shared_ptr<DataProcessorWaveSVGStripe> processor;
    const std::shared_ptr<LocalCallbackProxy> lowpassProxy;
    std::shared_ptr<LocalParameterBool> bwEnable;
    std::shared_ptr<LocalParameterInt> edge;
    std::shared_ptr<LocalParameterDouble> level;
    std::shared_ptr<LocalParameterDouble> hysteresis;
};

}  // namespace kelvor
