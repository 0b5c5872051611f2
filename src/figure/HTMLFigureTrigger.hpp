#pragma once

#include "figure/HTMLFigureModuleRun.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kelvor {

class LocalCallbackProxy;
class ModuleRun;

namespace detail {
class HTMLHistoryList;
class HTMLPlotMath;
}  // namespace detail

namespace impl {

class SVGPlotTrigger;

// The software trigger tab: owns a trigger module ("/module/<id>/trigger"), mirrors its trigger settings
// into session parameters, keeps the trigger type and bandwidth consistent with the chosen trigger node,
// shows level and hysteresis in the trigger signal's unit (degrees for a phase), records single or endless
// runs of the selected signals, draws them in one plot with the trigger markers, keeps the history list and
// the plot math panel, saves and loads its settings. Every member is used under the session's lock.
class HTMLFigureTrigger : public HTMLFigureModuleRun {
public:
    HTMLFigureTrigger(std::string elementId, std::string format, std::string parentElementId,
                      const PageServices& pageServices, InstrumentServices instrument);

    void init() override;
    // Attaches the page's history list and plot math panel, where the page has them.
    void onChildrenConstructed() override;
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override { renderChildren(chunk, chunks); }
    // Records the selected signals and the trigger node.
    void start() override;

    void save(boost::property_tree::ptree& tree) override;
    // Stops a run; a missing key keeps its parameter.
    void load(const boost::property_tree::ptree& tree, int32_t version) override;

    std::string getDefaultSignalToAdd() const;
    SVGPlotTrigger& getTriggerPlot() const { return *plot; }
    double getUnitFactor() const { return unitFactor; }
    double getUserSelectedBandwidth() const { return userSelectedBandwidth; }

private:
    std::string path(const char* text) const;
    void bindModuleParameters();
    void bindLocalParameters();
    void bindResultPaths();
    void bindSignalList();
    // The factor from the module's unit of the trigger node's signal to the shown one; none for a node
    // without a signal.
    std::optional<double> unitFactorOf(const std::string& node) const;
    // Takes the unit of the module's trigger node; with rescale, a new factor recomputes the shown values.
    void updateUnit(bool rescale);
    void showLevels();
    // Shows a module value in the trigger signal's unit.
    void showInUnit(LocalParameterDouble& shown, double moduleValue);
    void clearHistory();

    // Source and levels.
    void onChangeTreeTriggerNode(const std::string& path);
    void onChangeTriggerNode(const std::string& path);
    void onChangeType(const std::string& path);
    void onChangeBwEnable(const std::string& path);
    void onChangeLevel(const std::string& path);
    void onChangeHysteresis(const std::string& path);
    void onChangeLocalLevel(const std::string& path);
    void onChangeLocalHysteresis(const std::string& path);
    void onChangeUnit(const std::string& path);
    void onChangeDelayDuration(const std::string& path);
    void onChangeTriggerSetting(const std::string& path);
    // Signals.
    void onChangeSignalToAdd(const std::string& path);
    void onChangeSignalAdd(const std::string& path);
    void onChangeSignalDelete(const std::string& path);
    void onChangeSignalActive(const std::string& path);
    void onChangeSignalSelect(const std::string& path);
    void onChangeGroupSelect(const std::string& path);
    // Run control and results.
    // The count is fixed while the recording runs endlessly.
    void onChangeRun(const std::string& path) override;
    void onChangeData(const std::string& path);

    std::shared_ptr<SVGPlotTrigger> plot;
    std::shared_ptr<detail::HTMLHistoryList> historyList;
    std::shared_ptr<detail::HTMLPlotMath> plotMath;
    std::shared_ptr<LocalCallbackProxy> dataProxy;
    // The bandwidth the user chose, kept while the bandwidth is off.
    double userSelectedBandwidth = 0.0;
    // From the module's level and hysteresis to the shown ones.
    double unitFactor = 1.0;

    // sourceLabel: the unit the level is typed in; nodeLevelUnit: the module's, radians for a phase shown in
    // degrees.
    std::shared_ptr<LocalParameterString> triggerNode, treeTriggerNode, sourceLabel, nodeLevelUnit;
    std::shared_ptr<LocalParameterInt> count, type, edge, bits, bitMask, eventCountMode, holdoffCount;
    std::shared_ptr<LocalParameterDouble> delay, duration, level, hysteresis, bandwidth, pulseMin, pulseMax,
        holdoffTime;
    std::shared_ptr<LocalParameterBool> findLevel, retrigger, awgControl, forceTrigger, triggered;
    std::shared_ptr<LocalParameterInt> gridMode, gridOperation, gridCols, gridRows, gridRepetitions, gridDirection;
    std::shared_ptr<LocalParameterBool> bwEnable;
    std::shared_ptr<LocalParameterDouble> localLevel, localHysteresis;
    std::shared_ptr<LocalParameterBool> unitChange, signalAdd;
    std::shared_ptr<LocalParameterString> signalToAdd, channelToAdd, groupSelect, signalDelete, signalActive,
        signalSelect;
};

// The signal name of a trigger source index of older settings; empty for an index without one.
std::string triggerSourceSignalName(int64_t source);

// Makes the page's "HTMLFigureTrigger" elements; once per process.
void registerTriggerFigureClass();

}  // namespace impl
}  // namespace kelvor
