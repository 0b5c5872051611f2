#pragma once

#include "device/ControlIndex.hpp"
#include "device/PidCoefficients.hpp"
#include "figure/HTMLFigureBase.hpp"
#include "model/LocalParameters.hpp"

#include <memory>
#include <string>
#include <vector>

namespace kelvor {
class HTMLObjectSelect;
class ModuleRun;
namespace impl {
class SVGPlotBode;
}  // namespace impl
}  // namespace kelvor

namespace kelvor::detail {

// One PID controller (the index ends the id): shows the instrument's gains, and those of its pidAdvisor
// module under "/module/<id><index>/pidAdvisor", plain or in time-constant form ("/local/pids/<index>/tc"),
// copies gains between the two ("to advisor", "to device"), keeps the unit texts and the channel selects
// in step with the PID's input and output, and plots the advisor's response the user picks (Bode
// magnitude or phase, impulse, step) over the advisor's display range. Runs on the session's thread; no
// field needs a lock.
class HTMLTabPid : public HTMLFigureBase {
public:
    // The advisor's results the plot shows, by the value of "shownsignal".
    struct ShownSignal {
        const char* result;
        const char* signal;
        int32_t mappingX;
        int32_t mappingY;
    };
    static const ShownSignal* shownSignal(int64_t value);

    HTMLTabPid(const std::string& elementId, const std::string& format, const std::string& parentElementId,
               const PageServices& pageServices, InstrumentServices instrument);
    ~HTMLTabPid() override;

    void init() override;
    void handleChange(const std::string& path) override;
    void onResize(int32_t oldWidth, int32_t oldHeight) override;
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override { renderChildren(chunk, chunks); }
    void downloadData(DownloadBody& out, std::string& fileType, std::string& fileName) override;
    void downloadFigure(std::ostream& out, std::string& fileType, std::string& fileName) override;
    void panPlot(int32_t pixels) override;
    void zoomRectPlot(int32_t start, int32_t width) override;
    void onPlotDoubleClick() override;
    // Only the time-constant form and the plot: the rest is the instrument's or the advisor's.
    void save(boost::property_tree::ptree& tree) override;
    void load(const boost::property_tree::ptree& tree, int32_t version) override;

    void onChangeTcMode(const std::string& path);
    void onChangeLocalCoefficients(const std::string& path);
    void onChangeDeviceCoefficients(const std::string& path);
    void onChangeInput(const std::string& path);
    void onChangeOutput(const std::string& path);
    void onChangeInputChannel(const std::string& path);
    void onChangeShownSignal(const std::string& path);
    void onChangeToAdvisor(const std::string& path);
    void onChangeToDevice(const std::string& path);
    void onChangeAdvancedMode(const std::string& path);
    void onChangeDisplayRange(const std::string& path);
    void onChangeAdvisorCoefficients(const std::string& path);
    void onChangeModuleCoefficients(const std::string& path);
    void onChangeUnit(const std::string& path);
    void onChangeBode(const std::string& path);
    void updateDutGainUnit(const std::string& path);

private:
    bool kx2() const;
    std::string path(const std::string& text);
    std::string advisorPath(const std::string& name);
    PidGains deviceGains() const;
    PidGains moduleGains() const;
    void updateLocalValues();
    void updateAdvisorValues();
    void updateReadOnlyState();
    void updateDLimitLabel();
    void createPidTable();
    void updateChannelOptions(std::shared_ptr<HTMLObjectSelect>& select, const char* suffix, bool input);
    // Writes the shown gains in the form of the moment; false (and time-constant form off) when they have
    // none in it.
    bool storeShownGains(const PidShownGains& shown, const std::shared_ptr<LocalParameterDouble> (&targets)[4]);

    ControlIndex index;
    std::shared_ptr<ModuleRun> advisor;
    std::shared_ptr<LocalParameterBool> tcMode;
    // Plain or time-constant form, as the tab shows the instrument's and the advisor's gains.
    std::shared_ptr<LocalParameterDouble> localGains[4];
    std::shared_ptr<LocalParameterDouble> advisorGains[4];
    // As stored: P, I, D, the D limit's time constant.
    std::shared_ptr<LocalParameterDouble> deviceGainNodes[4];
    std::shared_ptr<LocalParameterDouble> moduleGainNodes[4];
    std::shared_ptr<LocalParameterDouble> deviceRate, moduleRate;
    std::shared_ptr<LocalParameterInt> input, output, inputChannel;
    std::shared_ptr<LocalParameterString> pUnit, iUnit, dUnit, dLimitUnit, dLimitLabel, setUnit, outputUnit,
        gainUnit, xUnit;
    std::shared_ptr<LocalParameterInt> shownSignalValue;
    std::shared_ptr<LocalParameterBool> toAdvisor, toDevice, advancedMode, unitChange;
    std::shared_ptr<LocalParameterDouble> freqStart, freqStop, timeStart, timeStop;
    std::shared_ptr<LocalParameterInt> tfInput, tfOutput, dutSource;
    // What the page shows of the instrument's PID and of the advisor beyond the fields above.
    std::vector<std::shared_ptr<LocalParameterDouble>> shownNumbers;
    std::vector<std::shared_ptr<LocalParameterInt>> shownIntegers;
    std::shared_ptr<LocalCallbackProxy> bodeProxy;
    std::shared_ptr<HTMLObjectSelect> inputChannelSelect, outputChannelSelect;
    std::shared_ptr<impl::SVGPlotBode> plot;
};

}  // namespace kelvor::detail
