#pragma once

#include "base/PathSignalPair.hpp"
#include "figure/HTMLFigureBase.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelvor {

class HTMLPresetsWithTree;

namespace impl {

class SVGPlotNumerical;

// Live values as a list of tiles, one numerical plot per chosen signal, laid out in columns. The signals
// come from the preset select and signal tree ("/local/<id>/signalselect"); a tile whose signal leaves the
// list is parked with its settings and comes back when the signal does. The page selects ("numselect"),
// reorders ("numsort") and closes ("numclose") tiles by their index. Used under the session's lock only.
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

    void save(boost::property_tree::ptree& tree) override;
    void load(const boost::property_tree::ptree& tree, int32_t version) override;

    // One tile per signal of the list (a signal listed twice gets two), sorted by path and signal name;
    // kept tiles keep their plot, parked ones come back, others are new.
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

    std::string path(const char* text) const;
    std::string deviceSerial() const;
    // "%sp%d" with the figure id and the counter, raised until no element and no parked plot has it.
    std::string nextFreeId(int64_t& counter) const;
    std::shared_ptr<SVGPlotNumerical> createPlot(const std::string& plotId, const PathSignalPair& signal);
    // Makes the plot a shown tile: the figure's plot and a child that follows the signal's node.
    void attach(const std::shared_ptr<SVGPlotNumerical>& tile, const PathSignalPair& signal, bool fresh);
    void park(const PathSignalPair& signal, const std::shared_ptr<SVGPlotNumerical>& tile);
    void resetSelectionControls();
    std::string itemClass(std::size_t at) const;

    std::shared_ptr<LocalParameterString> numSelect;
    std::shared_ptr<LocalParameterInt> numClose;
    std::shared_ptr<LocalParameterString> numSort;
    std::shared_ptr<LocalParameterInt> selXMapping;
    std::shared_ptr<LocalParameterInt> selXScaling;
    std::shared_ptr<LocalParameterDouble> numStart;
    std::shared_ptr<LocalParameterDouble> numStop;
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
    // At least 1: the tile width divides by it.
    int32_t columns = 4;
    int32_t cellSpacing = 5;
};

// Makes the page's "HTMLFigureNumerical" elements numerical figures; once per process.
void registerNumericalFigureClass();

}  // namespace impl
}  // namespace kelvor
