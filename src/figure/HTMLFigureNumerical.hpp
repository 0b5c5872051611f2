#pragma once

#include "base/PathSignalPair.hpp"
#include "figure/HTMLFigureBase.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvor {

class HTMLPresetsWithTree;

namespace impl {

class SVGPlotNumerical;

// Live values as a list of tiles, one numerical plot per chosen signal, laid out in columns. The signals
// come from the preset select and signal tree ("/local/<id>/signalselect"); a tile whose signal leaves the
// list is parked with its settings and comes back when the signal does. The page selects ("numselect"),
// reorders ("numsort") and closes ("numclose") tiles by their index, and edits the selected tiles together:
// x mapping and scaling, the window in manual scaling, the zoom to the stored rectangle and the name. A
// tile whose unit is switched off is drawn "ghosted". Used under the session's lock only.
class HTMLFigureNumerical : public HTMLFigureBase {
public:
    HTMLFigureNumerical(std::string elementId, std::string format, std::string parentElementId,
                        const PageServices& pageServices, InstrumentServices instrument);
    ~HTMLFigureNumerical() override;

    void init() override;
    // Takes the page's preset select ("<id>preset"); on an RQIA the preset becomes "IA_en_".
    void onChildrenConstructed() override;
    // The figure marks itself where its tiles change; a subscribed path alone redraws nothing.
    void handleChange(const std::string& /*path*/) override {}
    // Every tile gets the column width.
    void onResize(int32_t oldWidth, int32_t oldHeight) override;
    // The tile list, each tile's plot inside its item, then the other children.
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override;

    // The wheel over a tile zooms the x window of every selected tile around the pixel position.
    void zoomPlot(double steps, double position) override;
    // A double click on a tile switches the selected tiles to automatic scaling.
    void onPlotDoubleClick() override;

    void save(boost::property_tree::ptree& tree) override;
    void load(const boost::property_tree::ptree& tree, int32_t version) override;

    // One tile per signal of the list (a signal listed twice gets two); kept tiles keep their plot and their
    // order, parked ones come back, others are new; each tile that comes goes to its place by path and
    // signal name.
    void updatePlots(std::vector<PathSignalPair> list);

    const std::vector<PathSignalPair>& getSignals() const { return entrySignals; }
    const std::vector<std::shared_ptr<SVGPlotNumerical>>& getPlots() const { return entryPlots; }
    const std::vector<uint64_t>& getSelection() const { return selection; }
    std::size_t parkedCount() const { return parkedPlots.size(); }
    int32_t getColumns() const { return columns; }

private:
    void onChangePresetChanged(const std::string& path);
    void onChangeNumSelect(const std::string& path);
    void onChangeNumSort(const std::string& path);
    void onChangeNumClose(const std::string& path);
    void onChangeSelXMapping(const std::string& path);
    void onChangeSelXScaling(const std::string& path);
    void onChangeNumStart(const std::string& path);
    void onChangeNumStop(const std::string& path);
    void onChangeZoomToLimits(const std::string& path);
    void onChangeName(const std::string& path);

    std::string path(const char* text) const;
    // "%sp%d" with the figure id and the counter, raised until no element and no parked plot has it.
    std::string nextFreeId(int64_t& counter) const;
    std::shared_ptr<SVGPlotNumerical> createPlot(const std::string& plotId, const PathSignalPair& signal);
    // Makes the plot a shown tile: the figure's plot and a child that follows the signal's node.
    void attach(const std::shared_ptr<SVGPlotNumerical>& tile, const PathSignalPair& signal, bool fresh);
    void park(const PathSignalPair& signal, const std::shared_ptr<SVGPlotNumerical>& tile);
    void resetSelectionControls();
    // The plots of the selected tiles, in selection order.
    std::vector<SVGPlotNumerical*> selectedPlots() const;
    // The selected tiles when the control holds a mode from 0 to 2; none otherwise, and the control shows -1.
    std::vector<SVGPlotNumerical*> tilesForMode(LocalParameterInt& control);
    // The controls show the mapping, scaling and name the selected tiles share (-1, -1, "-" where they differ).
    void showSelection(const std::vector<SVGPlotNumerical*>& plots);
    // numstart and numstop show the x window bounds all selected tiles share.
    void showSharedWindow(const std::vector<SVGPlotNumerical*>& plots);
    enum class WindowBound { start, stop };
    // The selected tiles take the bound written to numstart or numstop; one that meets the other control's
    // value moves that one by 1e-6 (or the next double where 1e-6 is lost).
    void applyWindowBound(WindowBound bound);
    // The figure's own writes of numstart and numstop only show a value: their callback then moves no tile.
    void showWindowBound(WindowBound bound, double value);
    std::optional<double>& ownWrite(WindowBound bound);
    std::string itemClass(std::size_t at) const;

    std::shared_ptr<LocalParameterString> numSelect;
    std::shared_ptr<LocalParameterInt> numClose;
    std::shared_ptr<LocalParameterString> numSort;
    std::shared_ptr<LocalParameterInt> selXMapping;
    std::shared_ptr<LocalParameterInt> selXScaling;
    std::shared_ptr<LocalParameterDouble> numStart;
    std::shared_ptr<LocalParameterDouble> numStop;
    // The unit of the selected tiles' value axes, in which the window's start and stop show; empty when they
    // differ.
    std::shared_ptr<LocalParameterString> numUnit;
    std::shared_ptr<LocalParameterString> changeName;
    std::shared_ptr<LocalParameterBool> zoomToLimits;
    std::shared_ptr<LocalParameterString> preset;
    std::shared_ptr<LocalParameterString> signalSelect;
    std::shared_ptr<LocalParameterBool> presetChanged;
    std::shared_ptr<HTMLPresetsWithTree> presets;
    std::vector<PathSignalPair> entrySignals;
    std::vector<std::shared_ptr<SVGPlotNumerical>> entryPlots;
    std::vector<uint64_t> selection;
    std::vector<PathSignalPair> parkedSignals;
    std::vector<std::shared_ptr<SVGPlotNumerical>> parkedPlots;
    // The values of the figure's own pending writes of numstart and numstop, taken by their next callback.
    std::optional<double> ownStart;
    std::optional<double> ownStop;
    // At least 1: the tile width divides by it.
    int32_t columns = 4;
    int32_t cellSpacing = 5;
};

// Makes the page's "HTMLFigureNumerical" elements numerical figures; once per process.
void registerNumericalFigureClass();

}  // namespace impl
}  // namespace kelvor
