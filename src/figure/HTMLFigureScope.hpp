#pragma once

#include "figure/HTMLFigureBase.hpp"
#include "plot/DataProcessorParameters.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvor {

class HTMLObjectSelect;
class LocalCallbackProxy;
class SVGWaveBase;

namespace detail {
class HTMLPlotMath;
}

namespace impl {

class SVGPlotScope;

// The live oscilloscope tab: run, single shot and stop of the instrument's scope, the channels and the
// signals shown, time or frequency display with its window, averaging and persistence, the trigger
// settings, and the x and amplitude ranges that follow the time base, the record length and the inputs.
// KX2 scopes show one channel chosen from four sources, with an integer trigger level; JXR and RQ scopes
// two channels selected as a bit mask. Every member is used under the session's lock.
class HTMLFigureScope : public HTMLFigureBase {
public:
    // Raises "Device family not handled for device type ..." for a family without a scope of these kinds.
    HTMLFigureScope(std::string elementId, std::string format, std::string parentElementId,
                    const PageServices& pageServices, InstrumentServices instrument);
    ~HTMLFigureScope() override;

    void init() override;
    // Attaches the page's plot math panel ("<id>plotmath") and fills the hysteresis mode select
    // ("<id>trighysteresismode"), when the page has them.
    void onChildrenConstructed() override;
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override { renderChildren(chunk, chunks); }
    void start() override;
    void stop() override;
    // The instrument's single flag follows the page's.
    void syncRunState() override;

    void save(boost::property_tree::ptree& tree) override;
    void load(const boost::property_tree::ptree& tree, int32_t version) override;

    SVGPlotScope& getScopePlot() const { return *plot; }
    const std::shared_ptr<detail::HTMLPlotMath>& getPlotMath() const { return plotMath; }
    // Samples per second: the clock base over 2^time.
    double sampleRate() const;

private:
    bool isKX2() const;
    bool hasDigitizer() const;
    // The data server's API level 1 sends one scope channel per shot.
    bool oneChannelPerShot() const;
    // What the plot's signal names end in: in the spectrum "Pwr" for a power, then "BWN" for a density.
    std::string signalSuffix() const;
    std::string path(const char* text) const;
    // The sample interval in seconds: 2^time clock periods (a time the instrument cannot have counts as 0).
    double sampleInterval() const;
    // The wave settings of the plot with the change applied, handed to every wave.
    template <class Change>
    void changeWaveSettings(Change change);
    void setWaveAveraging(bool clear);

    // Run state. The page's run select shows Run, Stop, or Single while a single shot waits, so that Stop
    // ends a single that waits for its trigger too.
    void onChangeRun(const std::string& path);
    void onChangeRunMode(const std::string& path);
    void onChangeScopeEnable(const std::string& path);
    void onChangeDeviceSingle(const std::string& path);
    // Channels.
    void onChangeChannel(const std::string& path);
    void onChangeDisplay0(const std::string& path);
    void onChangeDisplay1(const std::string& path);
    void onChangeInputSelect(const std::string& path);
    void onChangeRangeSource(const std::string& path);
    // Signals.
    void onChangeSignalSelect(const std::string& path);
    void onChangeSignalAdd(const std::string& path);
    void onChangeSignalDelete(const std::string& path);
    void onChangeSignalActive(const std::string& path);
    void onChangeGroupSelect(const std::string& path);
    // Offers the scope's channels in the page's channel select ("<id>channelselect").
    void onChangeSignalToAdd(const std::string& path);
    // Averaging and persistence.
    void onChangeAvgFilter(const std::string& path);
    void onChangeFilterWeight(const std::string& path);
    void onChangePersistence(const std::string& path);
    // Display.
    void onChangeScopeMode(const std::string& path);
    void onChangePower(const std::string& path);
    void onChangeSpectralDensity(const std::string& path);
    void onChangeMappingX(const std::string& path);
    void onChangeLengthMode(const std::string& path);

    // Trigger and acquisition settings (HTMLFigureScopeTrigger.cpp).
    void onChangeHysteresisMode(const std::string& path);
    void onChangeHoldoffMode(const std::string& path);
    void onChangeHysteresisRelative(const std::string& path);
    void onChangeHysteresisPercent(const std::string& path);
    // The hysteresis band the level marker draws, in the trigger source's unit.
    void updateHysteresisBand();
    void onChangeSegmentsEnable(const std::string& path);
    // The KX2 trigger level as an instrument integer, as a fraction of full scale and in volts of the
    // trigger source's range.
    void onChangeTrigLevel(const std::string& path);
    void onChangeRelativeTrigLevel(const std::string& path);
    void onChangeTrigLevelVolts(const std::string& path);
    void updateTrigLevelVolts();
    void onChangeTrigChannel(const std::string& path);
    // The range of a KX2 source (signal inputs 0 and 1, outputs 2 and 3); raises "Illegal scope channel
    // selection." for another.
    double kx2SourceRange(int64_t source) const;
    // The trigger's unit changed: the unit texts and the hysteresis options follow.
    void onChangeUnit(const std::string& path);
    void updateHysteresisOptions();
    // The new scope waves among the plot's show the shots their channels' waves in `before` held.
    void handOverHeldShots(const std::vector<std::shared_ptr<SVGWaveBase>>& before);
    // The waves of the channels the scope records are shown, the others hidden; `reactivate` also shows
    // those hidden before (the channel mask changed), and not only hides.
    void showRecordedChannels(bool reactivate);
    // Every new shot: its trigger and segment numbers and its validity, then a pending amplitude range.
    void onScopeWave(const std::string& path);
    void readFrameInfo(const std::string& path);

    // Ranges (HTMLFigureScopeRange.cpp).
    void onChangeTime(const std::string& path);
    void onChangeLength(const std::string& path);
    void onChangeLengthTime(const std::string& path);
    void onChangeWindow(const std::string& path);
    void updateXRange(const std::string& path);
    void updateRange();
    // The full scale of the shown channels; NaN when none applies.
    double fullScaleOfChannels();
    // The value axis from the full scale last applied and the display: shots or their spectra.
    void updateAmplitudeAxis();
    // The value axis takes the label and unit of the shown signal, every wave those of its own signal: its
    // input's unit, squared for a power, per bandwidth for a density.
    void updateAmplitudeUnit();
    // 1 / (record length x sample interval): the bin width of the spectrum and the density's bandwidth.
    void updateResolution();
    // The x cursors at a third and two thirds of the x axis: apart, and in the unit of the view. They
    // follow the axis until the user moves one.
    void spreadXCursors();
    bool xCursorsWhereSpread() const;
    // The full scale of a scope input (one channel per shot); NaN for an input the scope does not have.
    double fullScaleOfInput(int64_t input) const;

    std::shared_ptr<LocalParameterInt> mappingX;
    std::shared_ptr<LocalParameterString> signalSelect;
    std::shared_ptr<LocalParameterString> signalToAdd;
    std::shared_ptr<LocalParameterString> channelToAdd;
    std::shared_ptr<LocalParameterInt> signalAdd;
    std::shared_ptr<LocalParameterString> groupSelect;
    std::shared_ptr<LocalParameterString> signalDelete;
    std::shared_ptr<LocalParameterString> signalActive;
    std::shared_ptr<LocalParameterBool> run;
    std::shared_ptr<LocalParameterBool> single;
    // 0 stopped, 1 running, 2 a single shot under way.
    std::shared_ptr<LocalParameterInt> runMode;
    std::shared_ptr<LocalParameterInt> scopeMode;
    std::shared_ptr<LocalParameterDouble> sigInRange0;
    std::shared_ptr<LocalParameterDouble> sigInRange1;
    std::vector<std::shared_ptr<LocalParameterDouble>> sigOutRanges;
    std::shared_ptr<LocalParameterInt> time;
    std::shared_ptr<LocalParameterInt> trigPreDelay;
    std::shared_ptr<LocalParameterInt> lengthMode;
    std::shared_ptr<LocalParameterInt> length;
    std::shared_ptr<LocalParameterDouble> lengthTime;
    std::shared_ptr<LocalParameterBool> enable;
    std::shared_ptr<LocalParameterInt> channel;
    std::shared_ptr<LocalParameterInt> trigChannel;
    std::shared_ptr<LocalParameterBool> deviceSingle;
    std::shared_ptr<LocalCallbackProxy> waveProxy;
    std::shared_ptr<LocalParameterBool> invalidFrame;
    std::shared_ptr<LocalParameterDouble> fullScale0;
    std::shared_ptr<LocalParameterDouble> fullScale1;
    std::shared_ptr<LocalParameterInt> inputSelect0;
    std::shared_ptr<LocalParameterInt> inputSelect1;
    std::shared_ptr<LocalParameterDouble> limitLower0;
    std::shared_ptr<LocalParameterDouble> limitUpper0;
    std::shared_ptr<LocalParameterDouble> limitLower1;
    std::shared_ptr<LocalParameterDouble> limitUpper1;
    std::shared_ptr<LocalParameterBool> display0;
    std::shared_ptr<LocalParameterBool> display1;
    std::shared_ptr<LocalParameterInt> trigGateInputSelect;
    std::shared_ptr<LocalParameterBool> trigGateEnable;
    std::shared_ptr<LocalParameterBool> bwLimit1;
    std::shared_ptr<LocalParameterInt> triggered;
    std::shared_ptr<LocalParameterBool> trigForce;
    std::shared_ptr<LocalParameterBool> segmentsEnable;
    std::shared_ptr<LocalParameterInt> segmentsCount;
    std::shared_ptr<LocalParameterInt> segmentNumber;
    std::shared_ptr<LocalParameterInt> segmentCount;
    std::shared_ptr<LocalParameterInt> triggerNumber;
    std::shared_ptr<LocalParameterInt> triggerCount;
    std::shared_ptr<LocalParameterBool> persistence;
    std::shared_ptr<LocalParameterInt> filterWeight;
    std::shared_ptr<LocalParameterInt> avgFilter;
    std::shared_ptr<LocalParameterBool> avgFilterReset;
    std::shared_ptr<LocalParameterInt> hysteresisMode;
    std::shared_ptr<LocalParameterDouble> hysteresisAbsolute;
    std::shared_ptr<LocalParameterDouble> hysteresisRelative;
    // The relative hysteresis in percent of the range, as the page shows it; the instrument's is a fraction.
    std::shared_ptr<LocalParameterDouble> hysteresisPercent;
    std::shared_ptr<LocalParameterDouble> hysteresisBand;
    std::shared_ptr<LocalParameterInt> holdoffMode;
    std::shared_ptr<LocalParameterDouble> holdoff;
    std::shared_ptr<LocalParameterInt> holdoffCount;
    // The KX2 level in counts of full scale, which its node holds as a number.
    std::shared_ptr<LocalParameterDouble> trigLevelKX2;
    std::shared_ptr<LocalParameterDouble> relativeTrigLevel;
    std::shared_ptr<LocalParameterDouble> trigLevelVolts;
    std::shared_ptr<LocalParameterInt> window;
    std::shared_ptr<LocalParameterDouble> resolution;
    std::shared_ptr<LocalParameterBool> power;
    std::shared_ptr<LocalParameterBool> spectralDensity;
    std::shared_ptr<LocalParameterString> trigUnit;
    std::shared_ptr<LocalParameterBool> unitChange;
    std::shared_ptr<LocalParameterBool> showTrigger;

    std::shared_ptr<SVGPlotScope> plot;
    std::shared_ptr<detail::HTMLPlotMath> plotMath;
    std::shared_ptr<HTMLObjectSelect> hysteresisSelect;
    int64_t savedFilterWeight = 10;
    bool frequencyMode = false;
    bool rangeDirty = false;
    // An illegal KX2 channel is told once until a legal one is chosen.
    bool illegalChannelLogged = false;
    // The instrument's trigger number when acquisition last started: the shots counted since. None before
    // the first start, when the page has taken no shot (the instrument's count is of its whole life).
    std::optional<int64_t> triggerNumberAtStart;
    // Where spreadXCursors put the x cursors (NaN before); loaded settings keep theirs through the mode
    // they bring.
    std::array<double, 2> xCursorsSpreadAt{std::numeric_limits<double>::quiet_NaN(),
                                           std::numeric_limits<double>::quiet_NaN()};
    bool keepCursorsOnce = false;
};

// Makes the page's "HTMLFigureScope" elements scope figures; once per process.
void registerScopeFigureClass();

}  // namespace impl
}  // namespace kelvor
