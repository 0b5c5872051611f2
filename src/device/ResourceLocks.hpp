#pragma once

#include "device/ResourceLockBase.hpp"

#include <memory>
#include <vector>

namespace kelvor::detail {

// A PLL: while enabled it uses the demodulator and the oscillator its selects name.
class ResourceLockPll : public ResourceLockBase {
public:
    ResourceLockPll(const PageServices& pageServices, const Device& instrumentDevice,
                    std::shared_ptr<UsageBoard> usageBoard, uint64_t unit);
    void init() override;

    void lockAll(const std::string& path);
    void lockDemod(const std::string& path);
    void lockOsc(const std::string& path);

private:
    UsageSlot oscSlot, demodSlot;
    std::shared_ptr<LocalParameterBool> enable;
    std::shared_ptr<LocalParameterInt> demodSelect, oscSelect;
};

// An external reference unit: while enabled it uses its fixed demodulator and that demodulator's
// oscillator. On KX2 the PLL nodes carry it, unless the device has the option "PLL".
class ResourceLockExtRef : public ResourceLockBase {
public:
    ResourceLockExtRef(const PageServices& pageServices, const Device& instrumentDevice,
                       std::shared_ptr<UsageBoard> usageBoard, uint64_t unit);
    void init() override;

    void lockAll(const std::string& path);
    void lockDemod(const std::string& path);
    void lockOsc(const std::string& path);

private:
    uint64_t demodIndex;
    UsageSlot oscSlot, demodSlot;
    std::shared_ptr<LocalParameterBool> enable;
    std::shared_ptr<LocalParameterInt> oscSelect;
};

// A modulation unit: the carrier and its two sidebands use three consecutive demodulators and their output
// amplitudes on the outputs its output node names.
class ResourceLockMod : public ResourceLockBase {
public:
    ResourceLockMod(const PageServices& pageServices, const Device& instrumentDevice,
                    std::shared_ptr<UsageBoard> usageBoard, uint64_t unit);
    void init() override;

    void lockAll(const std::string& path);
    void lockCarrier(const std::string& path);
    void lockSideband0(const std::string& path);
    void lockSideband1(const std::string& path);

private:
    void lockComponent(UsageSlot& demodSlot, UsageSlot& amplitudeSlot, uint64_t offset, bool active);

    UsageSlot carrierDemodSlot, sideband0DemodSlot, sideband1DemodSlot;
    UsageSlot carrierAmplitudeSlot, sideband0AmplitudeSlot, sideband1AmplitudeSlot;
    std::shared_ptr<LocalParameterBool> enable;
    std::shared_ptr<LocalParameterInt> sideband0Mode, sideband1Mode, output;
    std::shared_ptr<LocalParameterBool> carrierEnable, sideband0Enable, sideband1Enable;
};

// A PID: while active it takes over the one resource its output selection names.
class ResourceLockPID : public ResourceLockBase {
public:
    ResourceLockPID(const PageServices& pageServices, const Device& instrumentDevice,
                    std::shared_ptr<UsageBoard> usageBoard, uint64_t unit);
    void init() override;

    void lockOutput(const std::string& path);

private:
    UsageSlot oscSlot, demodSlot, auxOutSlot;
    std::shared_ptr<LocalParameterBool> enable;
    std::shared_ptr<LocalParameterInt> mode, outputChannel, output;
    UsageSlot amplitudeSlot, sigOutSlot;
};

// An impedance unit: the demodulators of its channels, the inputs its selects name (over all enabled
// units), signal output 1 and, with automatic output, every amplitude on signal output 1.
class ResourceLockImpedance : public ResourceLockBase {
public:
    ResourceLockImpedance(const PageServices& pageServices, const Device& instrumentDevice,
                          std::shared_ptr<UsageBoard> usageBoard, uint64_t unit);
    void init() override;

    void onChangeEnable(const std::string& path);
    void lockDemods(const std::string& path);
    void lockInputs(const std::string& path);
    void lockAutoOutput(const std::string& path);
    void lockBiasOutput(const std::string& path);
    void onChangeMode(const std::string& path);

private:
    bool ownUnitEnabled() const;
    bool someUnitEnabled() const;
    std::string unitPath(const char* pathTemplate, std::size_t unit) const;

    std::vector<std::shared_ptr<LocalParameterBool>> enables;
    bool lastEnable = false;
    std::shared_ptr<LocalParameterInt> voltageDemodSelect, currentDemodSelect;
    std::vector<std::shared_ptr<LocalParameterInt>> voltageInputSelects, currentInputSelects;
    std::shared_ptr<LocalParameterInt> mode, autoInputRange;
    std::shared_ptr<LocalParameterBool> autoOutput, biasEnable;
    UsageSlot voltageDemodSlot, currentDemodSlot, sigOutSlot, biasSigOutSlot;
    std::vector<UsageSlot> amplitudeSlots;
    // One slot per input, rewritten at every input recomputation.
    std::vector<UsageSlot> sigInSlots, currInSlots;
};

}  // namespace kelvor::detail
