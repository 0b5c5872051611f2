#pragma once

#include "device/HTMLTabPidPendingGains.hpp"
#include "device/PidAdvisorTab.hpp"

#include <memory>
#include <string>
#include <vector>

namespace kelvor {
class HTMLObjectSelect;
}  // namespace kelvor

namespace kelvor::detail {

// One PID controller (the index ends the id): shows the instrument's gains, and those of its pidAdvisor
// module under "/module/<id><index>/pidAdvisor", plain or in time-constant form ("/local/pids/<index>/tc"),
// copies gains between the two ("to advisor", "to device"), keeps the unit texts and the channel selects
// in step with the PID's input and output, and plots the advisor's response the user picks. Runs on the
// session's thread; no field needs a lock.
class HTMLTabPid : public PidAdvisorTab {
public:
    HTMLTabPid(const std::string& elementId, const std::string& format, const std::string& parentElementId,
               const PageServices& pageServices, InstrumentServices instrument);

    void init() override;

    void onChangeTcMode(const std::string& path);
    void onChangeLocalCoefficients(const std::string& path);
    void onChangeDeviceCoefficients(const std::string& path);
    void onChangeInput(const std::string& path);
    void onChangeOutput(const std::string& path);
    void onChangeInputChannel(const std::string& path);
    void onChangeToAdvisor(const std::string& path);
    void onChangeToDevice(const std::string& path);
    void onChangeAdvisorCoefficients(const std::string& path);
    void onChangeModuleCoefficients(const std::string& path);
    void onChangeUnit(const std::string& path);
    void updateDutGainUnit(const std::string& path);

private:
    bool kx2() const;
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
    bool storeShownGains(const PidShownGains& shown, const std::shared_ptr<LocalParameterDouble> (&targets)[4],
                         PidPendingGains& pending);

    // Plain or time-constant form, as the tab shows the instrument's and the advisor's gains.
    std::shared_ptr<LocalParameterDouble> localGains[4];
    std::shared_ptr<LocalParameterDouble> advisorGains[4];
    // As stored: P, I, D, the D limit's time constant.
    std::shared_ptr<LocalParameterDouble> deviceGainNodes[4];
    std::shared_ptr<LocalParameterDouble> moduleGainNodes[4];
    // The writes to each whose answer is due: the fields show what was written over an older answer.
    PidPendingGains devicePending, modulePending;
    std::shared_ptr<LocalParameterDouble> deviceRate, moduleRate;
    std::shared_ptr<LocalParameterInt> input, output, inputChannel;
    // The units the gain fields show; the setpoint's and the output's follow their nodes' signal rules.
    std::shared_ptr<LocalParameterString> pUnit, iUnit, dUnit, dLimitUnit, dLimitLabel, gainUnit;
    std::shared_ptr<LocalParameterBool> toAdvisor, toDevice, unitChange;
    std::shared_ptr<LocalParameterInt> dutSource;
    // What the page shows of the instrument's PID and of the advisor beyond the fields above.
    std::vector<std::shared_ptr<LocalParameterDouble>> shownNumbers;
    std::vector<std::shared_ptr<LocalParameterInt>> shownIntegers;
    std::vector<std::shared_ptr<LocalParameterString>> shownTexts;
    std::shared_ptr<HTMLObjectSelect> inputChannelSelect, outputChannelSelect;
};

}  // namespace kelvor::detail
