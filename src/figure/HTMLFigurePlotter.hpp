#pragma once

#include "figure/HTMLFigureBase.hpp"
#include "node/NodeTree.hpp"

#include <memory>
#include <string>

namespace kelvor {

class HTMLPresetsWithTree;

namespace detail {
class HTMLPlotMath;
}

namespace impl {

class SVGPlotPlotter;

// The time-trend tab: the signals chosen under "/local/<id>/" become the signal list of its plotter plot,
// which shows the last "/local/buffersize" seconds. While stopped the waves read a copy of the data taken
// at the moment of stopping. Used under the session's lock only.
class HTMLFigurePlotter : public HTMLFigureBase {
public:
    HTMLFigurePlotter(std::string elementId, std::string format, std::string parentElementId,
                      const PageServices& pageServices, InstrumentServices instrument);
    ~HTMLFigurePlotter() override;

    void init() override;
    // Takes the page's preset select ("<id>preset"); on an RQIA the preset becomes "IA". Attaches the
    // page's plot math panel ("<id>plotmath"), when there is one.
    void onChildrenConstructed() override;
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override { renderChildren(chunk, chunks); }
    // The live tree while running, the copy taken at the stop otherwise.
    DAQNodeTree* getNodeTree() override;

    void save(boost::property_tree::ptree& tree) override;
    void load(const boost::property_tree::ptree& tree, int32_t version) override;

    // The signal type the add button starts with: demodulator X, or the configuration's first choice.
    std::string getDefaultSignalToAdd() const;
    SVGPlotPlotter& getPlotterPlot() const { return *plot; }
    // Empty on a page without a panel.
    const std::shared_ptr<detail::HTMLPlotMath>& getPlotMath() const { return plotMath; }

private:
    void onChangePresetChanged(const std::string& path);
    void onChangeSignalToAdd(const std::string& path);
    void onChangeSignalAdd(const std::string& path);
    void onChangeGroupSelect(const std::string& path);
    void onChangeSignalDelete(const std::string& path);
    void onChangeSignalActive(const std::string& path);
    void onChangeRun(const std::string& path);
    void onChangeBufferSize(const std::string& path);

    std::string path(const char* text) const;
    // Old settings name signals with "${dev}": those of nodes the connected instrument lists are kept.
    std::string signalsOfThisDevice(const std::string& list) const;

    std::shared_ptr<LocalParameterString> preset;
    std::shared_ptr<LocalParameterString> signalSelect;
    std::shared_ptr<LocalParameterBool> presetChanged;
    std::shared_ptr<HTMLPresetsWithTree> presets;
    std::shared_ptr<LocalParameterString> signalToAdd;
    std::shared_ptr<LocalParameterString> channelToAdd;
    std::shared_ptr<LocalParameterInt> signalAdd;
    std::shared_ptr<LocalParameterString> groupSelect;
    std::shared_ptr<LocalParameterString> signalDelete;
    std::shared_ptr<LocalParameterString> signalActive;
    std::shared_ptr<LocalParameterBool> run;
    std::shared_ptr<LocalParameterInt> bufferSize;
    std::shared_ptr<SVGPlotPlotter> plot;
    std::shared_ptr<detail::HTMLPlotMath> plotMath;
    DAQNodeTree heldTree;
};

// Makes the page's "HTMLFigurePlotter" elements plotter figures; once per process.
void registerPlotterFigureClass();

}  // namespace impl
}  // namespace kelvor
