#pragma once

#include "device/PidAdvisorTab.hpp"

#include <memory>
#include <string>
#include <vector>

namespace kelvor::detail {

// One phase-locked loop of a KX2 (the index ends the id): mirrors the loop's instrument nodes, shows its
// gains plain or as P, Ti and Td ("/local/plls/<index>/tcmode"; the shown values under "/local/plls/<index>/"
// are shared by every element of the session for that loop), keeps the bandwidth display in step with the
// loop filter's time constant and order, locks the fields that the instrument's automatic modes set, and
// drives a pidAdvisor module that models this loop: gains copied both ways, calculation, responses in one
// plot. Runs on the session's thread; no field needs a lock.
class HTMLTabPllKx2 : public PidAdvisorTab {
public:
    HTMLTabPllKx2(const std::string& elementId, const std::string& format, const std::string& parentElementId,
                  const PageServices& pageServices, InstrumentServices instrument);

    void init() override;

    void onChangeDeviceCoefficients(const std::string& path);
    void onChangeTimeConstant(const std::string& path);
    void onChangeAutoPid(const std::string& path);
    void onChangeAutoTimeConstant(const std::string& path);
    void onChangeAutoCenter(const std::string& path);
    void onChangeLocalCoefficients(const std::string& path);
    void onChangeBandwidth(const std::string& path);
    void onChangeTcMode(const std::string& path);
    void onChangeToAdvisor(const std::string& path);
    void onChangeToDevice(const std::string& path);
    void onChangeCalculate(const std::string& path);
    void onChangeAdvisorCoefficients(const std::string& path);
    void onChangeModuleCoefficients(const std::string& path);
    void onChangeUnit(const std::string& path);

private:
    PidGains deviceGains() const;
    PidGains moduleGains() const;
    void updateLocalValues();
    void updateAdvisorValues();
    void updateReadOnlyState();
    void updateUnits();

    // P, I, D: shown in the form of the moment (page and advisor panel) and as gains (instrument, advisor).
    std::shared_ptr<LocalParameterDouble> localGains[3];
    std::shared_ptr<LocalParameterDouble> deviceGainNodes[3];
    std::shared_ptr<LocalParameterDouble> advisorGains[3];
    std::shared_ptr<LocalParameterDouble> moduleGainNodes[3];
    std::shared_ptr<LocalParameterDouble> rate, moduleRate;
    std::shared_ptr<LocalParameterInt> order;
    std::shared_ptr<LocalParameterDouble> bandwidth, timeConstant, freqCenter;
    std::shared_ptr<LocalParameterBool> autoPid, autoTimeConstant, autoCenter;
    std::shared_ptr<LocalParameterString> pUnit, iUnit, dUnit;
    std::shared_ptr<LocalParameterBool> toAdvisor, toDevice, unitChange;
    std::shared_ptr<LocalParameterInt> calculate;
    std::shared_ptr<LocalParameterString> pidType;
    std::shared_ptr<LocalParameterInt> dutSource;
    // What the page shows of the loop and of the advisor beyond the fields above.
    std::vector<std::shared_ptr<LocalParameterDouble>> shownNumbers;
    std::vector<std::shared_ptr<LocalParameterInt>> shownIntegers;
};

}  // namespace kelvor::detail
