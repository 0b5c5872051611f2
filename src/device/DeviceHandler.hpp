#pragma once

#include "device/DeviceCheckCountdown.hpp"
#include "device/ResourceLockBase.hpp"
#include "model/LocalParameters.hpp"
#include "model/ReplaceParams.hpp"
#include "ui/HTMLObjectBase.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelvor {

class Device;

// The invisible element that keeps the per-device state of the device page: it mirrors instrument nodes
// in local parameters, derives the "/local/" values the page shows (status lights, amplitudes in the
// chosen unit, filters as bandwidths, reference oscillators, usage marks, digital I/O bytes), writes the
// user's edits back in instrument units and owns the resource locks. Everything runs on the session's
// thread (construction, init, change operations); nothing here takes a lock.
class DeviceHandler : public HTMLObjectBase {
public:
    // The countdown is the page's: the session dialog checks the device when its status stays away.
    DeviceHandler(const std::string& elementId, const std::string& valueTypeName,
                  const PageServices& pageServices, InstrumentServices instrument, std::string serial,
                  std::shared_ptr<DeviceCheckCountdown> deviceCheck);
    // Drops the locks first, so that their marks leave the usage nodes while those are still bound.
    ~DeviceHandler() override;

    // Binds every node and local value of the device page and creates the locks. Once, after detection.
    void init() override;

    void handleChange(const std::string& /*path*/) override {}
    void render(ResponseChunk& chunk, ResponseChunkList& chunks) override { renderChildren(chunk, chunks); }
    int32_t getMinWidth() const override { return 0; }
    int32_t getMinHeight() const override { return 0; }
    void save(boost::property_tree::ptree& /*settings*/) override {}
    void load(const boost::property_tree::ptree& /*settings*/, int32_t /*version*/) override {}

    const std::vector<std::shared_ptr<detail::ResourceLockBase>>& getLocks() const { return locks; }

    // Status lights.
    void onChangeStatusFlags(const std::string& path);
    void onChangeStatusReset(const std::string& path);
    void onChangeStall(const std::string& path);
    void onChangeStatusTime(const std::string& path);
    void onChangeCalibRequired(const std::string& path);
    void onChangeCalibNext(const std::string& path);
    void onChangeCalibAuto(const std::string& path);
    void onChangePresetError(const std::string& path);
    void onChangeAuCartStatus(const std::string& path);
    void onChangeAuPolarStatus(const std::string& path);
    void onChangeOneSecond(const std::string& path);
    // Output amplitudes and offsets.
    void onChangeOutAmpDevice(const std::string& path);
    void onChangeOutAmpLocal(const std::string& path);
    void onChangeOutAmpSelect(const std::string& path);
    void onChangeOutRange(const std::string& path);
    void onChangeOutOffsetDevice(const std::string& path);
    void onChangeOutOffsetLocal(const std::string& path);
    void onChangeAwgEnable(const std::string& path);
    void updateOutAmpLocalValues(uint64_t sigout);
    // Filters and chaining.
    void onChangeTcDevice(const std::string& path);
    void onChangeTcBwLocal(const std::string& path);
    void onChangeTcBwSelect(const std::string& path);
    void onChangeChainTc(const std::string& path);
    void onChangeChainRate(const std::string& path);
    void onChangeDemodRate(const std::string& path);
    // Demodulator triggers and auto phase.
    void onChangeDemodTrigger(const std::string& path);
    void onChangeTriggerSource(const std::string& path);
    void onChangeTriggerMode(const std::string& path);
    void onChangePhaseAuto(const std::string& path);
    void updateDemodTrigger(uint64_t demod);
    // External references, PLLs and oscillators.
    void onChangeExtRefSource(const std::string& path);
    void onChangeExtRefEnable(const std::string& path);
    void onChangeExtRefFreq(const std::string& path);
    void onChangeOscFreq(const std::string& path);
    void onChangeLock(const std::string& path);
    void onChangeOscSelect(const std::string& path);
    void onChangeAdcSelect(const std::string& path);
    void onChangeDemodUsage(const std::string& path);
    void updateRefOsc();
    // Auto range.
    void onChangeSigInAuto(const std::string& path);
    void onChangeCurrInAuto(const std::string& path);
    // Network addresses.
    void onChangeNicDefaultIp(const std::string& path);
    void onChangeNicDefaultMask(const std::string& path);
    void onChangeNicDefaultGateway(const std::string& path);
    void onChangeNicIp(const std::string& path);
    void onChangeLocalDefaultIp(const std::string& path);
    void onChangeLocalDefaultMask(const std::string& path);
    void onChangeLocalDefaultGateway(const std::string& path);
    void checkIp4Setting(LocalParameterString& instrument, LocalParameterString& page);
    // Digital I/O and trigger outputs.
    void onChangeDioDrive(const std::string& path);
    void onChangeDioOutput(const std::string& path);
    void onChangeDioInput(const std::string& path);
    void onChangeDioDriveByte(const std::string& path);
    void onChangeDioOutputByte(const std::string& path);
    void onChangeDioInputByte(const std::string& path);
    void onChangeTriggerOutSource(const std::string& path);

private:
    template <class P>
    using List = std::vector<std::shared_ptr<P>>;
    template <class P>
    using Table = std::vector<List<P>>;
    using Bool = LocalParameterBool;
    using Int = LocalParameterInt;
    using Double = LocalParameterDouble;
    using String = LocalParameterString;

    const Device& device() const;
    // The template with "$device$" and the given unit indices in place.
    std::string pathOf(const std::string& pathTemplate, uint64_t unit = 0, uint64_t sigout = 0) const;
    void alwaysNotify(const std::shared_ptr<LocalParameterBase>& parameter);
    // A page value that writes the instrument stays silent until the instrument's value has been shown:
    // the page's start value must never reach the instrument.
    template <class Parameter, class Value>
    void appendMuted(List<Parameter>& list, const std::string& path, const Value& initial,
                     void (DeviceHandler::*member)(const std::string&));
    template <class Lock>
    void addLock(uint64_t unit);

    void subscribeStatusBranch();
    void initStatusNodes();
    void initNetwork();
    void initOutputs();
    void initDemodulators();
    void initReferences();
    void initInputs();
    void initDigitalIo();
    void initStatusLights();

    void decodeJxrRqStatus(uint64_t flags);
    void decodeKx2Status(uint64_t flags);
    void updateAuStatus(const std::string& path, const List<Int>& overflow, const List<Bool>& enable,
                        const List<Int>& status);
    bool kx2() const;
    // r of an output: its KX2 range, else 1.
    double outputRangeFactor(uint64_t sigout) const;
    double filterPageValue(uint64_t demod) const;

    const InstrumentServices instrument_;
    std::string deviceSerial;
    const std::shared_ptr<DeviceCheckCountdown> deviceCheck_;
    bool statusInitialised = false;
    int64_t lastCmdPacketsLost = 0;
    int64_t lastDataPacketsLost = 0;
    std::shared_ptr<detail::UsageBoard> usageBoard;
    std::vector<std::shared_ptr<detail::ResourceLockBase>> locks;
    bool unknownFamilyLogged = false;

    std::shared_ptr<Int> statusTime, tcBwSelect;
    // The unit of the filter fields, as "/local/tcbw" shows the filter.
    std::shared_ptr<String> tcBwUnit;
    List<Int> outAmpSelect;
    // The unit of each output's amplitude fields, as its "/local/outampsel/N" shows them.
    List<String> outAmpUnit;
    List<Double> localOffset, deviceOffset, sigInRange, sigInMin, sigInMax;
    List<Int> adcMin, adcMax;
    List<Bool> sigInAuto, sigInAdcClip;
    List<Double> currInRange;
    List<Bool> currInAdcClip;
    List<Double> currInMin, currInMax;
    List<Bool> currInAuto;
    std::shared_ptr<String> nicDefaultIp, nicDefaultMask, nicDefaultGateway, nicIp;
    std::shared_ptr<String> localDefaultIp, localDefaultMask, localDefaultGateway, localIp;
    List<Int> oscUsage, demodUsage;
    List<Double> extRefFreq, oscFreq;
    List<Int> oscSelect;
    List<Bool> oscLocked;
    List<Double> timeConstant;
    List<Int> filterOrder;
    List<Double> tcBw;
    uint64_t tcReferenceIndex = 0;
    Table<Double> localAmplitude, deviceAmplitude;
    Table<Bool> amplitudeEnable;
    Table<Int> amplitudeMode, amplitudeUsage;
    List<Int> sigOutUsage, sigInUsage, currInUsage;
    List<Bool> phaseAuto;
    List<Double> phaseShift;
    List<Int> adcSelect, refOsc;
    List<String> refOscLabel;
    List<Int> extRefAdcSelect, pllOscSelect;
    List<Bool> extRefEnable;
    List<Int> extRefSource;
    std::shared_ptr<Bool> chainTc, chainRate;
    List<Double> demodRate;
    uint64_t rateReferenceIndex = 0;
    List<Int> demodTrigger, triggerSource, triggerMode;
    std::shared_ptr<Int> dioDrive, dioOutput, dioInput;
    List<Bool> dioDriveBytes;
    List<Int> dioOutputBytes, dioInputBytes;
    List<Bool> triggerInLevelHigh, triggerInLevelLow;
    List<Int> triggerOutSource;
    List<Double> triggerOutPulseWidth;
    std::shared_ptr<Int> statusFlags, calibRequired, calibNext;
    std::shared_ptr<Bool> calibAuto;
    std::shared_ptr<String> calPrefix;
    std::shared_ptr<Int> rubidium;
    std::shared_ptr<Bool> demodSampleLoss;
    std::shared_ptr<Int> cmdPacketsLost, dataPacketsLost, calFail;
    bool clkFailLatched = false;
    std::shared_ptr<Int> clkFail;
    std::vector<bool> sigInOverflowLatched, currInOverflowLatched;
    List<Int> sigInOverflowLed, currInOverflowLed;
    std::vector<bool> sigOutOverflowLatched;
    List<Int> sigOutOverflowLed, auCartOverflowLed, auPolarOverflowLed, auCartStatus, auPolarStatus;
    List<Bool> auCartEnable, auPolarEnable;
    bool packageLossLatched = false;
    std::shared_ptr<Int> packageLoss;
    bool sampleLossLatched = false;
    std::shared_ptr<Int> sampleLoss, stallLed, deviceStall;
    int64_t lastStall = 0;
    std::shared_ptr<Bool> statusReset;
    List<Bool> sigOutCurrentOverflow, extRefCurrent, pllCurrent;
    std::shared_ptr<Int> presetError, presetErrorLed;
    std::shared_ptr<String> presetLabel;
    List<Double> sigOutRange;
    std::shared_ptr<Double> bytesReceived;
    std::shared_ptr<Bool> oneSecondTimer;
    std::shared_ptr<Double> usbDataRate;
    double lastBytesReceived = 0;
    std::chrono::system_clock::time_point lastRateTime;
    List<Bool> awgEnable;
};

}  // namespace kelvor
