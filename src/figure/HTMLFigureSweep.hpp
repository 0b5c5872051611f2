#pragma once

#include "figure/HTMLFigureModuleRun.hpp"
#include "model/OptionalService.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelvor {

class LocalCallbackProxy;
class ModuleRun;

namespace detail {
class HTMLHistoryList;
class HTMLPlotMath;
}  // namespace detail

namespace impl {

class SVGPlotSweep;

// The sweeper tab: owns a sweep module ("/module/<id>/sweep"), mirrors its parameters and the tab's own
// controls into session parameters, runs single or endless sweeps of the selected signals, draws them in a
// single plot or an amplitude/phase pair that move along x together, applies the application presets and
// the filter's time-constant/bandwidth display, keeps the history list and the plot math panel, saves and
// loads its settings. Every member is used under the session's lock.
class HTMLFigureSweep : public HTMLFigureModuleRun {
public:
    HTMLFigureSweep(std::string elementId, std::string format, std::string parentElementId,
                    const PageServices& pageServices, InstrumentServices instrument);

    void init() override;
    void handleChange(const std::string& path) override;
    // Attaches the page's history list and plot math panel, where the page has them.
    void onChildrenConstructed() override;
    void onResize(int32_t oldWidth, int32_t oldHeight) override;
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override { renderChildren(chunk, chunks); }
    void downloadData(DownloadBody& out, std::string& fileType, std::string& fileName) override;
    void downloadFigure(std::ostream& out, std::string& fileType, std::string& fileName) override;

    void zoomPlot(double steps, double position) override;
    void panPlot(int32_t pixels) override;
    void zoomRectPlot(int32_t start, int32_t width) override;
    void onPlotDoubleClick() override;
    // Runs over the selected signals; none selected, nothing starts.
    void start() override;

    void save(boost::property_tree::ptree& tree) override;
    void load(const boost::property_tree::ptree& tree, int32_t version) override;

    // Lays the plots out: the single plot fills the figure, the pair shares its height.
    void layoutPlots();
    std::string getDefaultSignalToAdd() const;
    std::string getSignalSuffix() const;
    SVGPlotSweep& getPlot(std::size_t plotIndex) const { return *plots.at(plotIndex); }
    const std::shared_ptr<detail::HTMLHistoryList>& getHistoryList() const { return historyList; }
    const std::shared_ptr<detail::HTMLPlotMath>& getPlotMath() const { return plotMath; }
    double getUserSelectedBandwidth() const { return userSelectedBandwidth; }

private:
    static constexpr std::size_t kPlotCount = 3;

    std::string path(const char* text) const;
    void bindParameters();
    void bindResultPaths();
    // The plots the figure shows: the single plot, or the pair.
    std::vector<SVGPlotSweep*> shownPlots() const;
    void setFigureScalingX(int64_t mode);
    template <class Apply>
    void onXButton(int64_t value, const Apply& apply);
    bool isOscillatorSweep() const;
    // The display value of a module bandwidth in the unit "tcbw" selects.
    double displayBandwidth(double moduleBandwidth) const;
    void applyDefaultUserBandwidth();
    void selectSignal(const std::string& entry);
    void updateGridUnit(bool setRange);
    std::string normalisedSignalList(const std::string& list) const;

    // Sweep settings that only redraw.
    void onChangeSweepSetting(const std::string& path);
    void onChangeGroupSelect(const std::string& path);
    void onChangeData(const std::string& path);
    void onChangeDualPlot(const std::string& path);
    void onChangeCopyRange(const std::string& path);
    void onChangeScalingX(const std::string& path);
    void onChangeHomeX(const std::string& path);
    void onChangeZoomInX(const std::string& path);
    void onChangeZoomOutX(const std::string& path);
    // Application modes and filter.
    void onChangeApplication(const std::string& path);
    void onChangePrecision(const std::string& path);
    void onChangeFilterMode(const std::string& path);
    void onChangeTcBwSelect(const std::string& path);
    void onChangeTcBw(const std::string& path);
    void onChangeBandwidth(const std::string& path);
    void onChangeBandwidthMode(const std::string& path);
    // Signals and axes.
    void onChangeSignalSelect(const std::string& path);
    void onChangeSignalAdd(const std::string& path);
    void onChangeSignalDelete(const std::string& path);
    void onChangeSignalActive(const std::string& path);
    void onChangeSignalToAdd(const std::string& path);
    void onChangeRms(const std::string& path);
    void onChangeEnableRef(const std::string& path);
    void onChangeSetAsReference(const std::string& path);
    void onChangeTreeGridNode(const std::string& path);
    void onChangeGridNode(const std::string& path);
    void onChangeUnit(const std::string& path);
    void onChangeStartStop(const std::string& path);
    void onChangeMappingX(const std::string& path);
    void onChangeCursorModeX(const std::string& path);

    std::array<std::shared_ptr<SVGPlotSweep>, kPlotCount> plots;
    std::shared_ptr<detail::HTMLPlotMath> plotMath;
    std::shared_ptr<detail::HTMLHistoryList> historyList;
    // The history row whose sweep is the reference curve.
    uint64_t referenceId = 0;
    double userSelectedBandwidth = 0.0;
    // Set by a settings load: the next application and precision changes keep the loaded values.
    bool skipApplicationChange = false;
    bool skipPrecisionChange = false;

    std::shared_ptr<LocalParameterInt> zoomInX, homeX, zoomOutX, scalingX, mappingX, cursorModeX;
    std::shared_ptr<LocalParameterBool> xMapping;
    std::shared_ptr<LocalParameterDouble> startValue, stopValue;
    std::shared_ptr<LocalParameterInt> scan, sampleCount, loopCount;
    std::shared_ptr<LocalParameterString> gridNode, treeGridNode;
    std::shared_ptr<LocalParameterDouble> settlingTime, settlingInaccuracy;
    std::shared_ptr<LocalParameterInt> averagingSample;
    std::shared_ptr<LocalParameterDouble> averagingTc, bandwidth, maxBandwidth;
    std::shared_ptr<LocalParameterBool> bandwidthOverlap;
    std::shared_ptr<LocalParameterDouble> omegaSuppression;
    std::shared_ptr<LocalParameterInt> bandwidthControl;
    std::shared_ptr<LocalParameterBool> dualPlot;
    std::shared_ptr<LocalParameterInt> rms, filterMode, application, precision;
    std::shared_ptr<LocalParameterBool> spectralDensity;
    std::shared_ptr<LocalParameterInt> order, tcBw;
    std::shared_ptr<LocalParameterDouble> displayedBandwidth;
    std::shared_ptr<LocalParameterString> tcBwUnit;
    std::shared_ptr<LocalParameterInt> bandwidthMode;
    std::shared_ptr<LocalParameterBool> copyRange;
    std::shared_ptr<LocalParameterBool> enableRef;
    std::shared_ptr<LocalParameterString> refName;
    std::shared_ptr<LocalParameterBool> setAsReference;
    std::shared_ptr<LocalParameterString> gridUnit;
    std::shared_ptr<LocalParameterBool> phaseUnwrap, sincFilter, awgControl;
    std::shared_ptr<LocalCallbackProxy> advancedTableProxy, applicationTableProxy, dataProxy;
    std::shared_ptr<LocalParameterString> applicationInfo, signalToAdd, channelToAdd;
    std::shared_ptr<LocalParameterBool> signalAdd;
    std::shared_ptr<LocalParameterString> groupSelect, signalDelete, signalActive, signalSelect, selectedSignal;
    std::shared_ptr<LocalParameterBool> unitChange;
};

// Makes the page's "HTMLFigureSweep" and "HTMLHistoryList" elements; once per process.
void registerSweeperFigureClass();

}  // namespace impl
}  // namespace kelvor
