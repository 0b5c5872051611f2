#pragma once

#include "model/Limit.hpp"
#include "plot/DataProcessorParameters.hpp"
#include "plot/EventHandler.hpp"
#include "plot/PlotSignal.hpp"
#include "plot/SVGAxis.hpp"
#include "plot/SVGObject.hpp"
#include "plot/SignalGroup.hpp"
#include "ui/HTMLProperty.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>
#include <utility>

namespace boost::posix_time {
class ptime;
}

namespace kelvor {

class DAQNodeTree;
class Device;
class LocalParameterBool;
class LocalParameterInt;
class LocalParameterString;
class PlotOwner;
class PNGRenderer;
class SVGAxisBase;
class SVGClippedGroupByLimits;
class SVGGlobalPanHandler;
class SVGWaveBase;
struct RGBAColor;

namespace detail {
class HTMLSignalGrouping;
class SVGButtonBase;
}
namespace impl {
class SVGAxisLabel;
class SVGHCursor;
class SVGShortcuts;
class SVGVCursor;
}  // namespace impl

// The button bars beside the plot area (the margins are the axes' layout constants).
namespace plotLayout {
inline constexpr int32_t plotButtonSize = 31;
inline constexpr int32_t plotSpacerSize = 5;
}  // namespace plotLayout

// The base of every plot kind: two axis ranges and axes, four cursors, a legend, the shortcut panel, the
// button bars and the session-local parameters through which the browser steers the plot; zoom, pan,
// cursor and legend commands; automatic scaling after each render; figure and data downloads; the signals
// with one wave each, sorted into signal groups that own the group axis (y in group mode 0); settings.
// Every member is used under the session's lock only.
class SVGPlotBase : public SVGObject {
public:
    static constexpr int32_t kRenderOrder = 2000;

    // The owner outlives the plot. The instrument names the data downloads and the nodes a settings load
    // keeps.
    SVGPlotBase(std::string plotName, std::string elementId, std::string format, std::string parentElementId,
                PlotOwner* plotOwner, const PageServices& pageServices, InstrumentServices instrument);
    ~SVGPlotBase() override;

    void init() override;
    // Takes the figure's signal grouping control, when the page has one.
    void onChildrenConstructed() override;
    void onResize(int32_t oldWidth, int32_t oldHeight) override;
    void preRender(ResponseChunk& chunk, ResponseChunkList& chunks) override;
    void postRender() override;
    void downloadData(DownloadBody& out, std::string& fileType, std::string& fileName) override;
    void downloadFigure(std::ostream& out, std::string& fileType, std::string& fileName) override;
    void mouseWheelH(double steps, int32_t x) override;
    void mouseWheelV(double steps, int32_t y) override;
    void pan(int32_t dx, int32_t dy, const std::string& draggedId, double velocity, bool live) override;
    void clicked(const std::string& command, int32_t x, int32_t y) override;
    void gesture(double scale, double rotation) override;

    virtual void createButtonsX();
    virtual void createButtonsY();
    virtual void updateCursorValues();
    // Background, every child and the border: the plot as the screen and a saved figure show it.
    virtual void renderPlotArea(ResponseChunk& chunk, ResponseChunkList& chunks) = 0;
    virtual void layoutButtons(std::ostream& out);
    virtual DAQNodeTree* getNodeTree();
    virtual void markXAxisChanged();
    virtual void markYAxisChanged();
    virtual void autoRangeX();
    virtual void autoRangeY();

    // Axis operations of the commands, the buttons and the figures.
    void zoomX(double steps, double pointerX);
    void zoomRectX(int32_t left, int32_t width);
    void zoomRectY(int32_t top, int32_t height);
    void panX(int32_t dx);
    void panY(int32_t dy);
    void homeX();
    void zoomInX();
    void zoomOutX();
    void setScalingX(int32_t mode);
    void setScalingY(int32_t mode);
    void setMappingX(int32_t mapping);
    void setMappingY(int32_t mapping);

    // Fits each axis that the plot scales to what its waves drew in this pass: each signal group's range
    // to its own waves, the shared axis to all visible waves.
    void updateAutoScaling();
    // The plot as a group translated down by offsetY, for a saved figure.
    void renderForExport(std::ostream& out, int32_t offsetY);
    // Per visible wave its two header lines, then per visible wave its data.
    void writeExportHeader(std::ostream& out) const;

    // Adopts the list when it names other signals (a new order or new flags alone change nothing), then
    // rebuilds the waves and the groups.
    void setSignals(std::vector<PlotSignal> newSignals);
    // The signal as text, path.signal.
    void setSignalActive(const std::string& signalText, bool active);
    // One wave per signal, in signal order, kept where the signal stays; the visible ones drawn group by
    // group, the selected group last and its selected signal on top.
    void updateWaves();
    void updateWaveStyles();
    // The theme's colour of the index (the print theme's for exports), opaque.
    RGBAColor getWaveColour(std::size_t waveIndex, bool exporting) const;
    bool signalsLess(const SVGPlotBase& other) const;
    // Brings the groups in line with the signals and the units of their waves.
    void updateGroups();
    // A group by name, else the group of the signal given as text, which becomes the selected signal.
    void selectGroup(const std::string& nameOrSignal);
    // A wave's range changed: its group takes it, and the plot too when the group is selected.
    void updateGroupLimit(const Limit& limit, const PathSignalPair& signal);
    bool isSignalInSelectedGroup(const std::string& signalText) const;
    // The raster canvas of the first group that holds the signal (none when no group does), made on first
    // use; the PNG renderer is handed every group's canvas, the selected group's last.
    std::shared_ptr<PNGCanvas> getLimitsForSignal(const PathSignalPair& signal);
    const std::shared_ptr<SignalGroupList>& getGroups() const { return groups; }
    const std::string& getSelectedGroupName() const { return selectedGroupName; }
    void setSignalGrouping(std::shared_ptr<detail::HTMLSignalGrouping> control);

    void save(boost::property_tree::ptree& tree) override;
    void load(const boost::property_tree::ptree& tree, int32_t version) override;

    const std::vector<PlotSignal>& getSignals() const { return signals; }
    const std::vector<std::shared_ptr<SVGWaveBase>>& getWaves() const { return waves; }
    // Raises "invalid vector<T> subscript" for an index beyond the wave list.
    std::string getWaveExportName(std::size_t waveIndex) const;
    // The index of the wave of the selected signal, else 0; none without waves.
    std::optional<std::size_t> findSelectedWave() const;

    PlotDisplaySettings getDisplaySettings() const { return displaySettings; }
    // The base paths of the vertical (x) and of the horizontal (y) cursor values.
    std::string getPath() const { return paths.cursor; }
    std::string getHCursorPath() const { return paths.hCursor; }
    const std::string& getPlotName() const { return plotName; }
    // The name the user gave the plot ("plotAlias" in its settings); empty when none.
    const std::string& getAlias() const { return title; }
    void setAlias(std::string alias) { title = std::move(alias); }
    Limit& getXLimit() { return xLimit; }
    Limit& getYLimit() { return yLimit; }
    impl::SVGHCursor& getHCursor(int pairIndex) const { return pairIndex == 0 ? *cursor0y : *cursor1y; }
    impl::SVGVCursor& getVCursor(int pairIndex) const { return pairIndex == 0 ? *cursor0x : *cursor1x; }
    impl::SVGAxisLabel& getLegend() const { return *legend; }
    const std::vector<std::shared_ptr<detail::SVGButtonBase>>& getXButtons() const { return xButtons; }
    const std::vector<std::shared_ptr<detail::SVGButtonBase>>& getYButtons() const { return yButtons; }
    bool isExporting() const { return exportFlag; }
    // For the plot's waves.
    const InstrumentServices& instrument() const { return instrument_; }

protected:
    // The plot's element replaced by its area (renderPlotArea) and its button bars.
    void renderAreaAndButtons(ResponseChunk& chunk, ResponseChunkList& chunks);
    // Background, every child and the border: the area of a plot kind that adds nothing to it.
    void renderFramedArea(ResponseChunk& chunk, ResponseChunkList& chunks);
    // The plot box with its area and button bars in a chunk of its own, then the hidden state as a fragment
    // of its own: the box replaced the plot's element, attributes and all.
    void renderBoxThenHiddenState(ResponseChunkList& chunks);
    // A plot kind whose axes carry other renderer lists than the standard x and y lists.
    SVGPlotBase(std::string plotName, std::string elementId, std::string format, std::string parentElementId,
                PlotOwner* plotOwner, const PageServices& pageServices, InstrumentServices instrument,
                AxisRendererList xRenderers, AxisRendererList yRenderers);

    // A plot that shows only its x axis and its waves: the y axis, the cursors, the legend, the shortcut
    // panel and the global pan handler are never drawn, and the raster renderer leaves the plot.
    void showOnlyXAxisAndWaves();
    // Plots of one figure that share its x axis: their x buttons write the figure's paths
    // ("/local/<figure>/zoominx", ...), which the figure applies to each of them, and their x cursors share
    // the figure's "/local/<figure>/cursor"; the plot's own x parameters and its y cursors stay. Called
    // before init.
    void shareXControlsWith(const std::string& figureId);
    // The x mapping button writes "/local/<figure>/mappingx", which the figure applies to the plot; the
    // plot's own parameter stays. Called before init.
    void writeMappingXToFigure(const std::string& figureId);
    // Markers and other drawings that belong inside the plot area, over the waves.
    void addToDrawingGroup(const std::shared_ptr<SVGObject>& drawing);

    void onChangeLimitX(const std::string& path);
    void onChangeLimitY(const std::string& path);

    // Hooks of the plot kinds.
    virtual std::shared_ptr<SVGWaveBase> createWave(const std::string& waveId, const PlotSignal& signal) = 0;
    virtual void onSignalRemoved(const PlotSignal& /*signal*/) {}
    virtual void onSignalShown(const PlotSignal& /*signal*/) {}
    virtual void onSignalHidden(const PlotSignal& /*signal*/) {}
    virtual void onGroupsChanged() {}
    // The node paths the data server lists, in lower case: a settings load keeps the signals of these.
    virtual AvailableNodePaths listAvailableNodePaths() const;
    // The mappings the x mapping button steps through: linear, logarithmic, dB.
    virtual std::vector<int32_t> mappingStatesX() const { return {0, 1, 2}; }

    std::vector<PlotSignal> signals;
    std::vector<std::shared_ptr<SVGWaveBase>> waves;
    PlotDisplaySettings displaySettings;
    // The plot element's "hidden" attribute, as renderBoxThenHiddenState sends it.
    HTMLPropertyHide hidden;

private:
    // The group's range follows its visible waves; the selected group's also moves the plot's group axis
    // and leaves its pixel span for the "auto" button, any other passes a changed range to its waves.
    void scaleGroup(SignalGroup& group);

    struct ParameterPaths {
        std::string zoomInX, homeX, zoomOutX, scalingX, mappingX, autoY, zoomInY, homeY, zoomOutY, scalingY,
            mappingY, cursorModeX, cursorModeY, cursor, hCursor;
    };

    void onChangeZoomInX(const std::string& path);
    void onChangeHomeX(const std::string& path);
    void onChangeZoomOutX(const std::string& path);
    void onChangeScalingX(const std::string& path);
    void onChangeMappingX(const std::string& path);
    void onChangeAutoY(const std::string& path);
    void onChangeZoomInY(const std::string& path);
    void onChangeHomeY(const std::string& path);
    void onChangeZoomOutY(const std::string& path);
    void onChangeScalingY(const std::string& path);
    void onChangeMappingY(const std::string& path);
    void onChangeCursorModeX(const std::string& path);
    void onChangeCursorModeY(const std::string& path);
    void onChangeHistogramEnable(const std::string& path);
    void onChangeNeedGroupsUpdate(const std::string& path);

    // The smallest free "w<n>" id for a new wave.
    std::string nextWaveId(const std::vector<std::shared_ptr<SVGWaveBase>>& kept,
                           const std::vector<std::shared_ptr<SVGWaveBase>>& old) const;
    // Puts the visible waves of one group into the clip group, the selected signal's last when asked; a
    // wave is placed once.
    void placeGroupWaves(SignalGroup& group, bool selectedOnTop, std::vector<bool>& placed);
    void placeSignal(const PlotSignal& signal, const SVGWaveBase& wave, std::string& candidate);
    // The first group that holds the signal, or none.
    SignalGroup* findGroupOf(const PathSignalPair& pair);
    SignalGroup* findGroupNamed(const std::string& name);
    // Tells the grouping control that the groups changed.
    void groupsChanged();
    // Raises a QOException when the session has no user-interface configuration.
    const std::vector<RGBAColor>& colourMap(int32_t theme) const;
    std::string deviceSerial() const;
    std::string ownerId() const;

    // The step after every user zoom or pan: the axis leaves automatic scaling and the page learns it.
    static void switchToManual(Limit& limit, LocalParameterInt& scaling);
    static void setScaling(Limit& limit, LocalParameterInt& parameter, int64_t mode);
    // Takes a mapping of 0..2; any other value is refused and the parameter shows the kept mapping.
    void setMapping(Limit& limit, LocalParameterInt& parameter, int64_t mapping);
    void addPushButton(std::vector<std::shared_ptr<detail::SVGButtonBase>>& bar, const std::string& suffix,
                       const std::string& name, const std::string& path);
    void addMultiButton(std::vector<std::shared_ptr<detail::SVGButtonBase>>& bar, const std::string& suffix,
                        const std::string& name, const std::string& axis, const std::string& path,
                        std::vector<int32_t> states = {0, 1, 2});
    void addSpacer(std::vector<std::shared_ptr<detail::SVGButtonBase>>& bar, const std::string& suffix);
    void addButton(std::vector<std::shared_ptr<detail::SVGButtonBase>>& bar,
                   const std::shared_ptr<detail::SVGButtonBase>& button, bool child);

    std::string title;
    std::shared_ptr<SignalGroupList> groups;
    std::string selectedGroupName;
    std::shared_ptr<detail::HTMLSignalGrouping> signalGrouping;
    std::shared_ptr<LocalParameterInt> needGroupsUpdate;
    std::shared_ptr<LocalParameterString> selectedSignal;
    // The session's delimiter of text exports: the column header takes the one the waves' rows take.
    std::shared_ptr<LocalParameterString> csvDelimiter;
    Limit xLimit;
    Limit yLimit;
    int32_t groupMode = 0;
    // The room kept right of the plot area for the shortcuts panel, and the width the y axis (its grid)
    // spans left of it.
    int32_t shortcutsRoom = 0;
    int32_t widthBesideShortcuts = 0;
    // The screen theme the waves took their colours from: a change of theme colours them anew.
    int32_t waveStylesTheme = 0;
    ParameterPaths paths;
    // The paths the x buttons write: the plot's own, or its figure's (shareXControlsWith).
    ParameterPaths buttonPaths;
    std::shared_ptr<LocalParameterInt> zoomInXParam, homeXParam, zoomOutXParam, scalingXParam, mappingXParam,
        autoYParam, zoomInYParam, homeYParam, zoomOutYParam, scalingYParam, mappingYParam, cursorModeXParam,
        cursorModeYParam;
    std::shared_ptr<LocalParameterBool> histogramEnable;
    PlotOwner* const owner;
    const InstrumentServices instrument_;
    // Declared before the children it serves, so that it outlives them.
    EventHandlerPan panHandler;
    std::shared_ptr<SVGAxisBase> xAxis;
    std::shared_ptr<SVGAxisBase> yAxis;
    std::shared_ptr<impl::SVGHCursor> cursor0y;
    std::shared_ptr<impl::SVGVCursor> cursor0x;
    std::shared_ptr<impl::SVGHCursor> cursor1y;
    std::shared_ptr<impl::SVGVCursor> cursor1x;
    std::shared_ptr<impl::SVGAxisLabel> legend;
    std::shared_ptr<impl::SVGShortcuts> shortcuts;
    std::shared_ptr<SVGClippedGroupByLimits> clipGroup;
    std::shared_ptr<SVGGlobalPanHandler> globalPanHandler;
    std::shared_ptr<PNGRenderer> pngRenderer;
    std::vector<std::shared_ptr<detail::SVGButtonBase>> xButtons;
    std::vector<std::shared_ptr<detail::SVGButtonBase>> yButtons;
    const std::string plotName;
    const int32_t buttonGap = plotLayout::plotSpacerSize;
    bool exportFlag = false;
};

// A saved figure of one plot, or of two stacked ones (the second below the first). The name gives the
// file name; the document is built whole before anything goes to the stream.
void exportFigureSvg(SVGPlotBase& first, SVGPlotBase* second, const std::string& name,
                     const PageServices& page, std::ostream& out, std::string& fileType,
                     std::string& fileName);

// The first three lines of a data download, for the given local time; fills in type and file name.
void writeSaveDataHeader(const std::string& name, const std::string& id, const Device& device,
                         std::ostream& out, std::string& fileType, std::string& fileName,
                         const boost::posix_time::ptime& localTime);

}  // namespace kelvor
