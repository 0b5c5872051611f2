#pragma once

#include "device/ControlIndex.hpp"
#include "figure/HTMLFigureBase.hpp"
#include "model/LocalParameters.hpp"

#include <memory>
#include <string>

namespace kelvor {
namespace impl {
class SVGPlotOutPWA;
}  // namespace impl
namespace detail {

class HTMLPlotMath;

// The page names of a PWA tab's session-local values below "/local/<tab id>/"; the boxcar tab's carry a
// "pwa" prefix where the output PWA tab's have none.
struct PwaTabNames {
    std::string transformation, startLabel, startTime, widthLabel, widthPhase, widthTime, acqTimeLabel,
        resolution, maxFftHarmonics, maxFftHarmonicsLabel, copyFromRange, overflow, waveFrequency;
    // The settings key of the view.
    std::string transformationKey;
};
PwaTabNames outputPwaNames();
PwaTabNames inputPwaNames();

// What the output PWA tab and the boxcar tab share: one PWA unit of the instrument (its nodes below
// unitPath, "/<device>/outputpwas/<n>" or "/<device>/inputpwas/<n>", n the digits that end the tab id),
// run and single acquisition kept in step with the unit's enable and single nodes, the newest wave in one
// plot and its header in the page, the four views (phase, time, frequency and harmonic spectrum) with
// their axis, labels and controls, the window (shift and width, as phase or time) with the width snapped
// to 360 / harmonic, and the plot math panel. Runs on the session's thread; no field needs a lock.
class HTMLTabPwaBase : public HTMLFigureBase {
public:
    HTMLTabPwaBase(std::string name, std::string plotName, const char* unitKind, PwaTabNames names,
                   const std::string& elementId, const std::string& format, const std::string& parentElementId,
                   const PageServices& pageServices, InstrumentServices instrument, bool boxcarMarkers);
    ~HTMLTabPwaBase() override;

    void init() override;
    void onChildrenConstructed() override;
    void onResize(int32_t oldWidth, int32_t oldHeight) override;
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override { renderChildren(chunk, chunks); }
    void start() override;
    void stop() override;
    void syncRunState() override;
    void save(boost::property_tree::ptree& tree) override;
    void load(const boost::property_tree::ptree& tree, int32_t version) override;

    void onChangeRunSingle(const std::string& path);
    void onChangeEnable(const std::string& path);
    void onChangeDeviceSingle(const std::string& path);
    void onChangeSignal(const std::string& path);
    void onChangeTransformation(const std::string& path);
    void onChangeShift(const std::string& path);
    void onChangeStartTime(const std::string& path);
    void onChangeWidthPhase(const std::string& path);
    void onChangeWidthTime(const std::string& path);
    void onChangeHarmonic(const std::string& path);
    void onChangeStartWidthReset(const std::string& path);
    void onChangeCopyFromRange(const std::string& path);
    void onChangeWave(const std::string& path);
    void onChangeWaveFrequency(const std::string& path);
    void onChangeCommensurability(const std::string& path);
    void onChangeAcquisitionTime(const std::string& path);
    void onChangeMaxFftHarmonics(const std::string& path);
    // The unit's input selection changed.
    virtual void onChangeInputSelect(const std::string& /*path*/) {}

    impl::SVGPlotOutPWA& getPwaPlot() const { return *plot; }
    const std::shared_ptr<HTMLPlotMath>& getPlotMath() const { return plotMath; }
    bool spectrumView() const { return fftMode; }
    bool timeView() const { return timeMode; }

protected:
    // "$tab$", "$device$" and the unit number as "$unit$" (also "$pwa$", "$boxcar$", "$index$").
    std::string path(const std::string& text) const;
    int32_t unitIndex() { return std::max(index.of(getId()), 0); }
    // The frequency that converts a copied time window to degrees.
    virtual double copyFrequency() const { return waveFrequency->get(); }
    // After the view changed its own controls and axis.
    virtual void onViewChanged() {}
    // After a wave's header was read.
    virtual void onWaveRead() {}
    // The tab's own settings, between the view and the plot.
    virtual void saveOwnSettings(boost::property_tree::ptree& /*tree*/) {}
    virtual void loadOwnSettings(const boost::property_tree::ptree& /*tree*/) {}

    std::shared_ptr<LocalParameterInt> transformation, oscSelect, inputSelect;
    std::shared_ptr<LocalParameterDouble> waveFrequency;

private:
    void updateTimeFields();
    void setRangeX(double lo, double hi, bool onlyIfChanged);
    void setSpectrumRangeX();
    void setWindowRangeX();
    void fixScalingX();

    ControlIndex index;
    const std::string unitPathTemplate;
    const PwaTabNames names;
    std::shared_ptr<LocalParameterBool> run, single, deviceSingle, enable, copyFromRange, startWidthReset,
        overflow;
    std::shared_ptr<LocalParameterString> signal, startLabel, widthLabel, acquisitionTimeInf, acqTimeLabel,
        maxFftHarmonicsLabel;
    std::shared_ptr<LocalParameterDouble> shift, startTime, widthPhase, widthTime, progress, acquisitionTime,
        resolution;
    std::shared_ptr<LocalParameterInt> harmonic, commensurability, commensurabilityLed, waveNofPoints,
        maxFftHarmonics;
    std::shared_ptr<LocalCallbackProxy> wave;
    bool fftMode = false;
    bool timeMode = false;
    bool harmonicAxis = false;
    std::shared_ptr<impl::SVGPlotOutPWA> plot;
    std::shared_ptr<HTMLPlotMath> plotMath;
};

}  // namespace detail
}  // namespace kelvor
