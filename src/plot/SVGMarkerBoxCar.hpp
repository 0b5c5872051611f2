#pragma once

#include "plot/SVGMarkerVerticalBar.hpp"

#include <memory>
#include <string>

namespace kelvor {

class LocalParameterBool;
class LocalParameterDouble;
class LocalParameterInt;

// Where a boxcar integrates, drawn on the plot of its input PWA: a window that starts at the boxcar's
// window start (degrees on the instrument, seconds in the session) and is as wide as its gate, in degrees
// in the phase view and in seconds in the time view. Hidden in the spectrum views. A start below the PWA's
// shift is drawn one period later, where the PWA shows it. The index (the boxcar number) is set before
// init. Only displays; used under the session's lock only.
class SVGMarkerBoxCar : public SVGMarkerVerticalBar {
public:
    struct Paths {
        std::string windowStart;      // instrument's start template, degrees
        std::string timeWindowStart;  // session-local start template, seconds
    };

    // showPath switches the marker; tab is the id of the plot's owner; deviceSerial fills "$device$".
    SVGMarkerBoxCar(std::string elementId, std::string parentElementId, const PageServices& pageServices,
                    EventHandlerBase* panHandler, const Limit* x, const Limit* y, std::string barLabel,
                    int32_t barLabelOffset, std::string showSwitch, std::string tabId, std::string serial,
                    Paths windowPaths);

    void init() override;
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;
    virtual bool shown() const;

protected:
    std::string path(const std::string& text) const;

private:
    const std::string showPath;
    const std::string tab;
    const std::string deviceSerial;
    const Paths paths;
    std::shared_ptr<LocalParameterBool> show;
    std::shared_ptr<LocalParameterInt> pwaTransformation;
    std::shared_ptr<LocalParameterDouble> frequency, windowStartPhase, windowStartTime, phaseWindowWidth,
        windowSize, inputShift;
};

// The boxcar's gate, labelled "Boxcar Gate".
class SVGMarkerBoxCarGating : public SVGMarkerBoxCar {
public:
    SVGMarkerBoxCarGating(std::string elementId, std::string parentElementId, const PageServices& pageServices,
                          EventHandlerBase* panHandler, const Limit* x, const Limit* y, std::string showPath,
                          std::string tab, std::string deviceSerial);
};

// The boxcar's baseline window, labelled "Boxcar Baseline" below the gate's label; shown only while the
// baseline is enabled.
class SVGMarkerBoxCarBaseline : public SVGMarkerBoxCar {
public:
    SVGMarkerBoxCarBaseline(std::string elementId, std::string parentElementId, const PageServices& pageServices,
                            EventHandlerBase* panHandler, const Limit* x, const Limit* y, std::string showPath,
                            std::string tab, std::string deviceSerial);

    void init() override;
    bool shown() const override;

private:
    std::shared_ptr<LocalParameterBool> baselineEnable;
};

}  // namespace kelvor
