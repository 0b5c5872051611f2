/*
 * Keeps the usage marks of a device page in step with the nodes of its PLL, external reference,
 * modulation, PID and impedance units. An init binds node paths to local parameters and names the
 * method to run on a change. That method releases its slots, stores the newly selected index and
 * marks it again if the unit is active. A slot remembers what was marked last, so the release has
 * to come before the index changes. The marks go to a usage board shared with other locks, under
 * the bit of the unit's kind. Impedance locks also take the other impedance units into account.
 */
#include "device/ResourceLocks.hpp"

#include "node/PathIndex.hpp"
#include "model/Device.hpp"
#include "model/HTMLPathSubscription.hpp"
#include "model/SessionContext.hpp"

#include <algorithm>

namespace kelvor::detail {

namespace {

template <class Parameter>
std::shared_ptr<Parameter> newParameter(const PageServices& pageServices) {
    return std::make_shared<Parameter>(pageServices);
}

}  // namespace

ResourceLockPll::ResourceLockPll(const PageServices& pageServices, const Device& instrumentDevice,
                                 std::shared_ptr<UsageBoard> usageBoard, uint64_t unit)
    : ResourceLockBase(pageServices, instrumentDevice, std::move(usageBoard), kPllLockBit, unit),
      enable(newParameter<LocalParameterBool>(pageServices)),
      demodSelect(newParameter<LocalParameterInt>(pageServices)),
      oscSelect(newParameter<LocalParameterInt>(pageServices)) {}

void ResourceLockPll::init() {
    // The enable node decides about both resources, so its change redoes both, while a change of
    // one select touches just the resource it names.
    bindNode(enable, "/$device$/plls/$index$/enable", &ResourceLockPll::lockAll);
    bindNode(demodSelect, "/$device$/plls/$index$/demodselect", &ResourceLockPll::lockDemod);
    bindNode(oscSelect, "/$device$/plls/$index$/oscselect", &ResourceLockPll::lockOsc);
}

void ResourceLockPll::lockAll(const std::string& path) {
    lockDemod(path);
    lockOsc(path);
}

void ResourceLockPll::lockDemod(const std::string& /*path*/) {
    // The slot still holds the index marked last time, so the release goes first. When the select
    // moves from 2 to 5, this frees 2 before the next line stores 5; in the other order 2 would
    // stay marked.
    markDemodUsage(demodSlot, false);
    demodSlot.index = demodSelect->get();
    if (enable->get()) {
        markDemodUsage(demodSlot, true);
    }
}

void ResourceLockPll::lockOsc(const std::string& /*path*/) {
    // Runs for a disabled PLL too: this release is what frees the oscillator when enable drops to
    // false.
    markOscUsage(oscSlot, false);
    oscSlot.index = oscSelect->get();
    if (enable->get()) {
        markOscUsage(oscSlot, true);
    }
}

ResourceLockExtRef::ResourceLockExtRef(const PageServices& pageServices, const Device& instrumentDevice,
                                       std::shared_ptr<UsageBoard> usageBoard, uint64_t unit)
    : ResourceLockBase(pageServices, instrumentDevice, std::move(usageBoard), kExtRefLockBit, unit),
      demodIndex(device().extRefGetFeature("extrefdemod", unit)),
      enable(newParameter<LocalParameterBool>(pageServices)),
      oscSelect(newParameter<LocalParameterInt>(pageServices)) {
    // The demodulator is fixed for the unit, so it can become a placeholder once, here. It has to
    // be in place before init, which fills $demod$ from it: with demodIndex 3 the path ends in
    // demods/3/oscselect.
    setReplaceParam(placeholders, "demod", demodIndex);
}

void ResourceLockExtRef::init() {
    if (device().isFamily(device_family::kx2)) {
        // A KX2 refers through its PLL units; only the units the instrument lists have nodes to follow.
        if (!device().hasOption("PLL") && getUnitIndex() < device().featureCount(Feature_enum::plls)) {
            bindNode(enable, "/$device$/plls/$index$/enable", &ResourceLockExtRef::lockAll);
        }
        if (!device().demodHasFeature("oscselect", demodIndex)) {
            bindNode(oscSelect, "/$device$/demods/$demod$/oscselect", &ResourceLockExtRef::lockOsc);
        }
        // Without this return the same two parameters would also be bound to the extrefs paths
        // below.
        return;
    }
    bindNode(enable, "/$device$/extrefs/$index$/enable", &ResourceLockExtRef::lockAll);
    bindNode(oscSelect, "/$device$/demods/$demod$/oscselect", &ResourceLockExtRef::lockOsc);
}

void ResourceLockExtRef::lockAll(const std::string& path) {
    lockDemod(path);
    lockOsc(path);
}

void ResourceLockExtRef::lockDemod(const std::string& /*path*/) {
    markDemodUsage(demodSlot, false);
    // No node selects this demodulator, so the index is the same on each run and enable alone
    // decides whether it is marked.
    demodSlot.index = static_cast<int64_t>(demodIndex);
    if (enable->get()) {
        markDemodUsage(demodSlot, true);
    }
}

void ResourceLockExtRef::lockOsc(const std::string& /*path*/) {
    markOscUsage(oscSlot, false);
    // The oscillator is chosen at the reference demodulator, not at the reference unit, so the
    // mark follows that demodulator's oscselect node.
    oscSlot.index = oscSelect->get();
    if (enable->get()) {
        markOscUsage(oscSlot, true);
    }
}

ResourceLockMod::ResourceLockMod(const PageServices& pageServices, const Device& instrumentDevice,
                                 std::shared_ptr<UsageBoard> usageBoard, uint64_t unit)
    : ResourceLockBase(pageServices, instrumentDevice, std::move(usageBoard), kModulationLockBit, unit),
      enable(newParameter<LocalParameterBool>(pageServices)),
      sideband0Mode(newParameter<LocalParameterInt>(pageServices)),
      sideband1Mode(newParameter<LocalParameterInt>(pageServices)),
      output(newParameter<LocalParameterInt>(pageServices)),
      carrierEnable(newParameter<LocalParameterBool>(pageServices)),
      sideband0Enable(newParameter<LocalParameterBool>(pageServices)),
      sideband1Enable(newParameter<LocalParameterBool>(pageServices)) {}

void ResourceLockMod::init() {
    bindNode(enable, "/$device$/mods/$index$/enable", &ResourceLockMod::lockAll);
    bindNode(sideband0Mode, "/$device$/mods/$index$/sidebands/0/mode", &ResourceLockMod::lockSideband0);
    bindNode(sideband1Mode, "/$device$/mods/$index$/sidebands/1/mode", &ResourceLockMod::lockSideband1);
    // The output value is stored with the amplitude marks of the carrier and both sidebands, so a
    // change has to redo all three, just as for enable.
    bindNode(output, "/$device$/mods/$index$/output", &ResourceLockMod::lockAll);
    bindNode(carrierEnable, "/$device$/mods/$index$/carrier/enable", &ResourceLockMod::lockCarrier);
    bindNode(sideband0Enable, "/$device$/mods/$index$/sidebands/0/enable", &ResourceLockMod::lockSideband0);
    bindNode(sideband1Enable, "/$device$/mods/$index$/sidebands/1/enable", &ResourceLockMod::lockSideband1);
}

void ResourceLockMod::lockAll(const std::string& path) {
    lockCarrier(path);
    lockSideband0(path);
    lockSideband1(path);
}

// Common path of the carrier and the sidebands: releases both slots, points them at one index and
// marks them again only when active. The index is the unit's first demodulator plus the offset, so
// with moddemod 3 the carrier takes 3 and the sidebands take 4 and 5.
void ResourceLockMod::lockComponent(UsageSlot& demodSlot, UsageSlot& amplitudeSlot, uint64_t offset,
                                    bool active) {
    markDemodUsage(demodSlot, false);
    markAmplitudeUsage(amplitudeSlot, false, 0);
    const auto demod = static_cast<int64_t>(device().modGetFeature("moddemod", unitIndex) + offset);
    demodSlot.index = demod;
    // Amplitudes are numbered like the demodulators here, so one index serves both slots.
    amplitudeSlot.index = demod;
    if (active) {
        markDemodUsage(demodSlot, true);
        markAmplitudeUsage(amplitudeSlot, true, static_cast<uint64_t>(output->get()));
    }
}

void ResourceLockMod::lockCarrier(const std::string& /*path*/) {
    lockComponent(carrierDemodSlot, carrierAmplitudeSlot, 0, enable->get());
}

void ResourceLockMod::lockSideband0(const std::string& /*path*/) {
    // A sideband needs the unit enabled and a mode other than 0. With enable true and mode 0 its
    // two slots end up released.
    lockComponent(sideband0DemodSlot, sideband0AmplitudeSlot, 1, enable->get() && sideband0Mode->get() != 0);
}

void ResourceLockMod::lockSideband1(const std::string& /*path*/) {
    lockComponent(sideband1DemodSlot, sideband1AmplitudeSlot, 2, enable->get() && sideband1Mode->get() != 0);
}

ResourceLockPID::ResourceLockPID(const PageServices& pageServices, const Device& instrumentDevice,
                                 std::shared_ptr<UsageBoard> usageBoard, uint64_t unit)
    : ResourceLockBase(pageServices, instrumentDevice, std::move(usageBoard), kPidLockBit, unit),
      enable(newParameter<LocalParameterBool>(pageServices)),
      mode(newParameter<LocalParameterInt>(pageServices)),
      outputChannel(newParameter<LocalParameterInt>(pageServices)),
      output(newParameter<LocalParameterInt>(pageServices)) {}

void ResourceLockPID::init() {
    // On KX2 an enable node switches the unit on, on other families the mode value 1 does. Just
    // one of the two parameters is bound, and lockOutput tests both.
    if (device().isFamily(device_family::kx2)) {
        bindNode(enable, "/$device$/pids/$index$/enable", &ResourceLockPID::lockOutput);
    } else {
        bindNode(mode, "/$device$/pids/$index$/mode", &ResourceLockPID::lockOutput);
    }
    bindNode(outputChannel, "/$device$/pids/$index$/outputchannel", &ResourceLockPID::lockOutput);
    bindNode(output, "/$device$/pids/$index$/output", &ResourceLockPID::lockOutput);
}

void ResourceLockPID::lockOutput(const std::string& /*path*/) {
    // The kind of output may have changed since the last run, and the former kind is not stored.
    // All five slots are therefore released, so that at most one is marked at the end, whatever
    // was held before.
    markOscUsage(oscSlot, false);
    markDemodUsage(demodSlot, false);
    markAuxOutUsage(auxOutSlot, false);
    markAmplitudeUsage(amplitudeSlot, false, 0);
    markSigOutUsage(sigOutSlot, false);
    // An inactive PID leaves with all of its slots released.
    if (mode->get() != 1 && !enable->get()) {
        return;
    }
    // One number serves as the index for each kind of output: channel 2 is oscillator 2 when
    // output is 2, but auxiliary output 2 when output is 5.
    const int64_t channel = outputChannel->get();
    switch (output->get()) {
        case 0:
        case 1:
            amplitudeSlot.index = channel;
            // Output 0 marks the amplitude with the value 1, output 1 with the value 2. Output 1
            // with channel 3 thus marks amplitude 3 with 2.
            markAmplitudeUsage(amplitudeSlot, true, output->get() == 0 ? 1 : 2);
            break;
        case 2:
            oscSlot.index = channel;
            markOscUsage(oscSlot, true);
            break;
        case 3:
            demodSlot.index = channel;
            markDemodUsage(demodSlot, true);
            break;
        case 5:
            auxOutSlot.index = channel;
            markAuxOutUsage(auxOutSlot, true);
            break;
        case 7:
            sigOutSlot.index = channel;
            markSigOutUsage(sigOutSlot, true);
            break;
        // For other selections, such as 4 or 6, nothing is marked and the releases above stand.
        default:
            break;
    }
}

ResourceLockImpedance::ResourceLockImpedance(const PageServices& pageServices, const Device& instrumentDevice,
                                             std::shared_ptr<UsageBoard> usageBoard, uint64_t unit)
    : ResourceLockBase(pageServices, instrumentDevice, std::move(usageBoard), kImpedanceLockBit, unit),
      voltageDemodSelect(newParameter<LocalParameterInt>(pageServices)),
      currentDemodSelect(newParameter<LocalParameterInt>(pageServices)),
      mode(newParameter<LocalParameterInt>(pageServices)),
      autoInputRange(newParameter<LocalParameterInt>(pageServices)),
      autoOutput(newParameter<LocalParameterBool>(pageServices)),
      amplitudeSlots(device().featureCount(Feature_enum::alldemods)) {}

// Fills in the path for a given unit from a copy of the placeholders. Setting the index in the
// member itself would turn later paths of this lock to that unit.
std::string ResourceLockImpedance::unitPath(const char* pathTemplate, std::size_t unit) const {
    ReplaceParamMap map = placeholders;
    setReplaceParam(map, "index", unit);
    return replaceParams(map, pathTemplate);
}

void ResourceLockImpedance::init() {
    const std::size_t units = device().featureCount(Feature_enum::imps);
    // Enables and input selects are followed for all units, because the input marks are worked out
    // over all of them. Appending in unit order keeps entry i of the three vectors on unit i,
    // which lockInputs relies on when it uses one index for them.
    for (std::size_t i = 0; i < units; ++i) {
        appendLocalParameter(enables, unitPath("/$device$/imps/$index$/enable", i), false,
                             &ResourceLockImpedance::onChangeEnable);
        appendLocalParameter(voltageInputSelects, unitPath("/$device$/imps/$index$/voltage/inputselect", i),
                             int64_t{0}, &ResourceLockImpedance::lockInputs);
        appendLocalParameter(currentInputSelects, unitPath("/$device$/imps/$index$/current/inputselect", i),
                             int64_t{0}, &ResourceLockImpedance::lockInputs);
    }
    bindNode(voltageDemodSelect, "/$device$/imps/$index$/voltage/demodselect", &ResourceLockImpedance::lockDemods);
    bindNode(currentDemodSelect, "/$device$/imps/$index$/current/demodselect", &ResourceLockImpedance::lockDemods);
    bindNode(mode, "/$device$/imps/$index$/mode", &ResourceLockImpedance::onChangeMode);
    bindNode(autoInputRange, "/$device$/imps/$index$/auto/inputrange", &ResourceLockImpedance::lockInputs);
    bindNode(autoOutput, "/$device$/imps/$index$/auto/output", &ResourceLockImpedance::lockAutoOutput);
    // Unlike the other parameters this one is created here, so it is null until init has run.
    biasEnable = newParameter<LocalParameterBool>(page());
    bindNode(biasEnable, "/$device$/imps/$index$/bias/enable", &ResourceLockImpedance::lockBiasOutput);
}

// The range check makes a unit without an entry count as disabled instead of reading past the end
// of the vector.
bool ResourceLockImpedance::ownUnitEnabled() const {
    return unitIndex < enables.size() && enables[unitIndex]->get();
}

bool ResourceLockImpedance::someUnitEnabled() const {
    return std::any_of(enables.begin(), enables.end(), [](const auto& enable) { return enable->get(); });
}

// The enable nodes of all units lead here, but only the lock's own unit goes on. The unit is read
// from the path: in /dev/imps/1/enable, level 2 counted from 0 is 1.
void ResourceLockImpedance::onChangeEnable(const std::string& path) {
    const uint64_t unit = extractIndexFromPathLevel(path, 2);
    if (unit != unitIndex || unit >= enables.size()) {
        return;
    }
    const bool enabled = enables[unit]->get();
    // Only a change of the value redoes the marks; a repeated one is dropped. As lastEnable starts
    // false, a first report of false does nothing either.
    if (enabled != lastEnable) {
        lockDemods(path);
        lockInputs(path);
        lockAutoOutput(path);
        lockBiasOutput(path);
        markSigOutUsage(sigOutSlot, someUnitEnabled());
    }
    lastEnable = enabled;
}

// The current channel holds its demodulator whenever the unit is enabled, the voltage channel only
// in mode 0. With voltage select 0 and current select 1, mode 0 marks both, while mode 1 marks
// only demodulator 1. Releasing both first drops the voltage mark when the mode leaves 0.
void ResourceLockImpedance::lockDemods(const std::string& /*path*/) {
    markDemodUsage(voltageDemodSlot, false);
    markDemodUsage(currentDemodSlot, false);
    voltageDemodSlot.index = voltageDemodSelect->get();
    currentDemodSlot.index = currentDemodSelect->get();
    if (ownUnitEnabled()) {
        markDemodUsage(currentDemodSlot, true);
        if (mode->get() == 0) {
            markDemodUsage(voltageDemodSlot, true);
        }
    }
}

// Collects the inputs selected by all enabled units, then rewrites the mark of each input on the
// device. Calls with the path of another unit are ignored, so callers must pass on the path of the
// node that changed.
void ResourceLockImpedance::lockInputs(const std::string& path) {
    if (extractIndexFromPathLevel(path, 2) != unitIndex) {
        return;
    }
    std::vector<int64_t> currentInputs;
    std::vector<int64_t> signalInputs;
    // On this family the current select counts current inputs; on others it counts signal inputs
    // and shares their list with the voltage select.
    const bool currentChannelIsCurrentInput = device().isFamily(device_family::rq);
    HTMLPathSubscription& table = pathSubscription();
    for (std::size_t f = 0; f < enables.size(); ++f) {
        if (!enables[f]->get()) {
            continue;
        }
        (currentChannelIsCurrentInput ? currentInputs : signalInputs).push_back(currentInputSelects[f]->get());
        // The mode parameter of this lock covers its own unit only, so the mode of unit f is read
        // from the path table.
        if (table.getInt(unitPath("/$device$/imps/$index$/mode", f)) == 0) {
            signalInputs.push_back(voltageInputSelects[f]->get());
        }
    }
    // Gives each input one slot and marks or releases it by whether its number is listed. With 4
    // inputs and the list 1, 1, slot 1 is marked once and slots 0, 2 and 3 are released. A listed
    // number outside 0 to 3 matches no slot and has no effect.
    const auto rewrite = [this](std::vector<UsageSlot>& slots, std::size_t count,
                                const std::vector<int64_t>& listed, auto mark) {
        slots.resize(count);
        for (std::size_t j = 0; j < count; ++j) {
            slots[j] = {static_cast<int64_t>(j), true};
            const bool used = std::find(listed.begin(), listed.end(), static_cast<int64_t>(j)) != listed.end();
            (this->*mark)(slots[j], used);
        }
    };
    rewrite(currInSlots, device().featureCount(Feature_enum::currins), currentInputs,
            &ResourceLockImpedance::markCurrInUsage);
    rewrite(sigInSlots, device().featureCount(Feature_enum::sigins), signalInputs,
            &ResourceLockImpedance::markSigInUsage);
}

void ResourceLockImpedance::lockAutoOutput(const std::string& /*path*/) {
    bool any = false;
    HTMLPathSubscription& table = pathSubscription();
    for (std::size_t f = 0; f < device().featureCount(Feature_enum::imps); ++f) {
        const std::string outputPath = unitPath("/$device$/imps/$index$/auto/output", f);
        const std::string enablePath = unitPath("/$device$/imps/$index$/enable", f);
        // The hasCallbacks tests come first, so values are read only from paths with a subscriber.
        // A unit lacking one on either path counts as not using automatic output.
        if (table.hasCallbacks(outputPath) && table.hasCallbacks(enablePath) && table.getInt(outputPath) != 0 &&
            table.getInt(enablePath) != 0) {
            any = true;
        }
    }
    amplitudeSlots.resize(device().featureCount(Feature_enum::alldemods));
    for (std::size_t i = 0; i < amplitudeSlots.size(); ++i) {
        amplitudeSlots[i].index = static_cast<int64_t>(i);
        // All or nothing: a single unit with both nodes set marks every amplitude with the value
        // 1, and without such a unit the same loop releases them all.
        markAmplitudeUsage(amplitudeSlots[i], any, 1);
    }
}

void ResourceLockImpedance::lockBiasOutput(const std::string& /*path*/) {
    // Index 0 stands for signal output 1. The mark depends on whether some unit is enabled, not
    // just this one.
    biasSigOutSlot.index = 0;
    markSigOutUsage(biasSigOutSlot, someUnitEnabled());
}

// Mode 0 brings in the voltage channel, which has both an input and a demodulator, so a change of
// mode affects both sets of marks.
void ResourceLockImpedance::onChangeMode(const std::string& path) {
    lockInputs(path);
    lockDemods(path);
}

}  // namespace kelvor::detail
