#pragma once

#include "figure/HTMLFigureModuleRun.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvor {

class LocalCallbackProxy;
class ModuleRun;

namespace detail {
class HTMLPlotMath;
}

namespace impl {

class SVGPlotZoomFFT;

// The spectrum tab: drives its own zoomFFT module ("/module/<id>/zoomFFT") over the demodulators chosen in
// "/local/<id>/demodulator" and shows its spectra in one raster plot with cursors and the page's plot math
// panel. The module's settings are mirrored by parameters; the tab's own controls (run, single, averaging,
// compensation, power, density, automatic rate) live under "/local/<id>/". Used under the session's lock
// only; its callbacks hold it weakly.
class HTMLFigureZoomFFT : public HTMLFigureModuleRun {
public:
    HTMLFigureZoomFFT(std::string elementId, std::string format, std::string parentElementId,
                      const PageServices& pageServices, InstrumentServices instrument);

    void init() override;
    // Attaches the page's plot math panel ("<id>plotmath"), when there is one.
    void onChildrenConstructed() override;
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override { renderChildren(chunk, chunks); }
    // A run of the module over the chosen demodulators.
    void start() override;

    void save(boost::property_tree::ptree& tree) override;
    // Stops a run; a missing key keeps its parameter.
    void load(const boost::property_tree::ptree& tree, int32_t version) override;

    SVGPlotZoomFFT& getZoomFFTPlot() const { return *plot; }
    // The signal list of the plot from the demodulators, the mode and the display switches.
    void updateSignals();

private:
    void onChangeMode(const std::string& path);
    void onChangeAbsolute(const std::string& path);
    void onChangeCompensation(const std::string& path);
    void onChangeDemodulator(const std::string& path);
    void onChangeFilterWeight(const std::string& path);
    void onChangeAvgFilter(const std::string& path);
    void onChangeRateAuto(const std::string& path);
    // The span the user set: the first selected demodulator's rate, within the family's limits.
    void onChangeSpan(const std::string& path);
    // A demodulator's rate changed on the instrument: the span shows the first selected one's.
    void onChangeDemodRate(const std::string& path);
    void onChangePower(const std::string& path);
    void onChangeSpectralDensity(const std::string& path);
    void onChangeData(const std::string& path);

    std::string path(const std::string& text) const;
    std::vector<std::string> demodulators() const;
    // The index of the first selected demodulator; raises for an entry that is no number or no demodulator.
    std::optional<std::size_t> firstDemodulator() const;
    void showFirstDemodulatorsRate();
    void restartAveraging();

    std::shared_ptr<SVGPlotZoomFFT> plot;
    std::shared_ptr<detail::HTMLPlotMath> plotMath;
    std::shared_ptr<LocalCallbackProxy> dataProxy;
    std::shared_ptr<LocalParameterInt> bit;
    std::shared_ptr<LocalParameterInt> mode;
    std::shared_ptr<LocalParameterDouble> overlap;
    std::shared_ptr<LocalParameterInt> window;
    std::shared_ptr<LocalParameterBool> absolute;
    std::shared_ptr<LocalParameterBool> compensation;
    std::shared_ptr<LocalParameterString> demodulator;
    std::shared_ptr<LocalParameterDouble> center;
    std::shared_ptr<LocalParameterInt> filterWeight;
    std::shared_ptr<LocalParameterInt> avgFilter;
    std::shared_ptr<LocalParameterBool> avgFilterReset;
    std::shared_ptr<LocalParameterBool> rateAuto;
    std::shared_ptr<LocalParameterDouble> span;
    std::shared_ptr<LocalParameterBool> spectralDensity;
    std::shared_ptr<LocalParameterBool> power;
    std::shared_ptr<LocalParameterDouble> vert0;
    std::shared_ptr<LocalParameterDouble> vert1;
    std::vector<std::shared_ptr<LocalParameterDouble>> rateParams;
    std::vector<std::shared_ptr<LocalParameterDouble>> timeConstantParams;
    std::vector<std::shared_ptr<LocalParameterInt>> orderParams;
    // The weight the user chose, kept while the averaging filter is off.
    int64_t userDefinedFilterWeight = 10;
};

// Makes the page's "HTMLFigureZoomFFT" elements spectrum figures; once per process.
void registerZoomFFTFigureClass();

}  // namespace impl
}  // namespace kelvor
