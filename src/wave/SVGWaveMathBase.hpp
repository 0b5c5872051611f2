#pragma once

#include "base/PathSignalPair.hpp"
#include "plot/SVGWaveBase.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace kelvor {

class DataProcessorBase;
class DataProcessorStatsBase;
class LocalParameterBool;
class LocalParameterDouble;
class LocalParameterInt;
class LocalParameterString;
class SVGPlotBase;

// What the waves share of the wave base: the session-local parameters that tie a wave to its plot's
// cursors, to the plot math panel, to the legend, to unit changes and to the session's export delimiter,
// and the publication of its math results under "/local/" + plot id + selector path + signal text + "/" +
// key. The processor computes only the results whose "/value" paths somebody listens to, and each result
// path is written only when it is listened to and its text changed. Every member is used on the session's
// thread only; the plot outlives its waves.
class SVGWaveMathBase : public SVGWaveBase {
public:
    SVGWaveMathBase(const std::string& waveId, SVGPlotBase& plot, PathSignalPair signal);
    // The colour the page shows for the signal falls back to "transparent".
    ~SVGWaveMathBase() override;

    // Binds the parameters; a derived init calls it first.
    void init() override;
    const PathSignalPair& getSignal() const override { return signal; }
    // The name of the wave's node as the signal properties give it ("Demod 1"; a module's result reads as
    // the node it records); the node path where they give none.
    std::string getDisplayName() const;
    // The signal's tree name, or its display name where it has none.
    std::string getLegendLabel() const;
    // What the legend and the export header name the wave by: display name, a blank and legend label.
    std::string getExportName() const override;
    // The tab's histogram switch.
    void onMathChanged(bool histogramEnabled) override;
    // The plot's settings; the math switches and the peak count stay as the listened paths ask, the
    // delimiter as the session chose it.
    void setDisplaySettings(const PlotDisplaySettings& settings) override;
    void setColour(const RGBAColor& colour) override;

    virtual DataProcessorBase& getProcessor() = 0;

    // Switches the processor's math results on and off by the listened paths; true when that changed what
    // the processor draws.
    bool updateMathSubscriptions();
    // What the processor computed in the last render, for the selectors switched on; nothing for a
    // processor without statistics.
    void updateMathValues();
    // The same from a processor of the wave's that drew last (a sweeper wave draws through temporary ones).
    void updateMathValues(const DataProcessorStatsBase& stats);
    // The plot's cursor positions and their differences.
    void updateCursorLocValues();
    // One result: "count" as a number; any other key as value and unit texts, with and without SI prefix.
    void publishMathValue(const std::string& prefix, const std::string& key, double value);
    // Whether the last render drew data above (1), below (2) or on both sides (3) of the plot area, under
    // "/local/" + plot id + "/waveclamping" + signal text; a change asks the legend to redraw its marks.
    void updateClamping();
    void updateClamping(const PixelSpan& drawn);

protected:
    // The session's units changed: the wave takes its signal's unit and range again.
    virtual void onSignalUnitChanged() = 0;

    SVGPlotBase& plot;
    const PathSignalPair signal;

private:
    void onChangeUnitChange(const std::string& path);
    void onChangeVertCursor(const std::string& path);
    void onChangeHorizCursor(const std::string& path);
    void onChangeMathUpdate(const std::string& path);
    void onChangeSiUnits(const std::string& path);
    void onChangeCsvDelimiter(const std::string& path);

    PlotDisplaySettings withWaveSettings(PlotDisplaySettings settings) const;
    // "/local/" + plot id + selector path + signal text.
    std::string mathPrefix(int32_t selector) const;
    void writeIfListened(const std::string& path, const std::string& text);

    std::shared_ptr<LocalParameterBool> unitChange;
    std::shared_ptr<LocalParameterDouble> vertCursor0;
    std::shared_ptr<LocalParameterDouble> vertCursor1;
    std::shared_ptr<LocalParameterDouble> horizCursor0;
    std::shared_ptr<LocalParameterDouble> horizCursor1;
    std::shared_ptr<LocalParameterBool> mathUpdate;
    std::shared_ptr<LocalParameterBool> siUnits;
    std::shared_ptr<LocalParameterString> csvDelimiter;
    std::shared_ptr<LocalParameterInt> clamping;
    std::shared_ptr<LocalParameterBool> legendUpdate;
    // Written by the plot when it colours its waves.
    std::shared_ptr<LocalParameterString> htmlColor;
    bool histogramEnabled = false;
};

}  // namespace kelvor
