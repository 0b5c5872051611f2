#pragma once

#include "device/HTMLTabPwaBase.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelvor::detail {

// One boxcar averager of the instrument with the input PWA of the same number (the shared PWA tab). The
// boxcar's gate is tied to the period of its oscillator: its start is entered as a phase or a time, its
// width as a phase, a time or a number of 1.8 GSa/s samples, and the baseline window's start as a phase,
// a time or an offset from the gate in either; the tab keeps every form and the instrument's nodes in
// step through the oscillator's frequency, copies windows from the plot's cursors, lights the period
// overflow lamp for a second after each overflow, names the output's unit and follows the signal input's
// range on the plot's y axis. Runs on the session's thread; no field needs a lock.
class HTMLTabBox : public HTMLTabPwaBase {
public:
    HTMLTabBox(const std::string& elementId, const std::string& format, const std::string& parentElementId,
               const PageServices& pageServices, InstrumentServices instrument);

    void init() override;
    void handleChange(const std::string& path) override;

    void onChangeInputRange(const std::string& path);
    void onChangeInputSelect(const std::string& path) override { onChangeInputRange(path); }
    void onChangeInputInterlock(const std::string& path);
    void onChangeOscFrequency(const std::string& path);
    void onChangeBoxOscSelect(const std::string& path);
    void onChangeBoxEnable(const std::string& path);
    void onChangeBoxStartMode(const std::string& path);
    void onChangeBoxWidthMode(const std::string& path);
    void onChangeRateMode(const std::string& path);
    void onChangeBoxWindowStart(const std::string& path);
    void onChangeTimeWindowStart(const std::string& path);
    void onChangePhaseWindowWidth(const std::string& path);
    void onChangeWindowSize(const std::string& path);
    void onChangeSampleWindowWidth(const std::string& path);
    void onChangeCopyFromBoxCursors(const std::string& path);
    void onChangePeriodOverflowEvents(const std::string& path);
    void onChangeSystemTime(const std::string& path);
    void onChangeBaselineStartMode(const std::string& path);
    void onChangeBaselineWindowStart(const std::string& path);
    void onChangeBaselineTimeWindowStart(const std::string& path);
    void onChangeBaselinePhaseWindowOffset(const std::string& path);
    void onChangeBaselineTimeWindowOffset(const std::string& path);
    void onChangeBaselineCopyFromCursor(const std::string& path);

    // The gate's fields brought in line with the one the modes name as the source.
    void updateBoxWindow();
    // After the oscillator's frequency changed: an enabled boxcar keeps its nodes, the fields follow.
    void applyFrequency();
    void updateBaselineWindow();
    // The y range from the analysed input's range, once the next wave arrived.
    void updateRange();

protected:
    double copyFrequency() const override { return frequency->get(); }
    void onViewChanged() override;
    void onWaveRead() override;
    void saveOwnSettings(boost::property_tree::ptree& tree) override;
    void loadOwnSettings(const boost::property_tree::ptree& tree) override;

private:
    // Samples of a time; the field keeps its value when it has none.
    void setSamples(double seconds);
    // The cursors' window in degrees: (lo, hi).
    std::pair<double, double> cursorDegrees() const;

    std::shared_ptr<LocalParameterDouble> sigin0Range, sigin1Range;
    std::shared_ptr<LocalParameterBool> inputInterlock;
    std::shared_ptr<LocalParameterBool> boxEnable, copyFromBoxCursors, periodOverflowLed,
        showBoxcarMarkers, baselineCopyFromCursor;
    std::shared_ptr<LocalParameterInt> boxOscSelect, boxInputSelect, sampleWindowWidth, boxStartModeSel,
        boxWidthModeSel, periodOverflowEvents, rateModeSel, systemTime, baselineStartModeSel;
    std::shared_ptr<LocalParameterDouble> frequency, boxWindowStart, phaseWindowWidth, timeWindowStart,
        boxWindowSize, boxLimitRate, boxRate, cursorVert0, cursorVert1;
    std::shared_ptr<LocalParameterDouble> baselineWindowStart, baselineTimeWindowStart, baselinePhaseWindowOffset,
        baselineTimeWindowOffset;
    std::vector<std::shared_ptr<LocalParameterDouble>> oscFrequencies;
    bool rangeUpdatePending = false;
    // An instrument of no known family has no input range to follow: said once.
    bool unknownFamilyLogged = false;
    int64_t lastOverflowCount = 0;
    int64_t lastOverflowTime = 0;
};

}  // namespace kelvor::detail
