// The device handler's members and the order in which init binds them.
#include "device/DeviceHandler.hpp"

#include "base/Exception.hpp"
#include "base/Logging.hpp"
#include "client/ConnectionState.hpp"
#include "daq/DAQConnection.hpp"
#include "device/DevicePageRules.hpp"
#include "device/ResourceLocks.hpp"
#include "model/Device.hpp"
#include "model/SessionContext.hpp"

namespace kelvor {

namespace {

constexpr const char* kZeroAddress = "0.0.0.0";

}  // namespace

// Makes the parameters that need no count of units, so these pointers are set before init runs;
// none is bound to a path yet. The lists with one entry per oscillator, demodulator, input or
// output are filled in init, and some single parameters, such as deviceStall, are also created
// only there. The usage board is made here because each lock added later shares it.
DeviceHandler::DeviceHandler(const std::string& elementId, const std::string& valueTypeName,
                             const PageServices& pageServices, InstrumentServices instrument,
                             std::string serial, std::shared_ptr<DeviceCheckCountdown> deviceCheck)
    : HTMLObjectBase(elementId, valueTypeName, "", pageServices),
      instrument_(instrument),
      deviceSerial(std::move(serial)),
      deviceCheck_(std::move(deviceCheck)),
      usageBoard(std::make_shared<detail::UsageBoard>(page().paths)),
      statusTime(std::make_shared<Int>(pageServices)),
      tcBwSelect(std::make_shared<Int>(pageServices)),
      tcBwUnit(std::make_shared<String>(pageServices, std::string(device_rules::filterUnit(device_rules::kTimeConstant)))),
      nicDefaultIp(std::make_shared<String>(pageServices, kZeroAddress)),
      nicDefaultMask(std::make_shared<String>(pageServices, kZeroAddress)),
      nicDefaultGateway(std::make_shared<String>(pageServices, kZeroAddress)),
      nicIp(std::make_shared<String>(pageServices, kZeroAddress)),
      localDefaultIp(std::make_shared<String>(pageServices, kZeroAddress)),
      localDefaultMask(std::make_shared<String>(pageServices, kZeroAddress)),
      localDefaultGateway(std::make_shared<String>(pageServices, kZeroAddress)),
      localIp(std::make_shared<String>(pageServices, kZeroAddress)),
      chainTc(std::make_shared<Bool>(pageServices)),
      chainRate(std::make_shared<Bool>(pageServices)),
      dioDrive(std::make_shared<Int>(pageServices)),
      dioOutput(std::make_shared<Int>(pageServices)),
      dioInput(std::make_shared<Int>(pageServices)),
      statusFlags(std::make_shared<Int>(pageServices)),
      calibRequired(std::make_shared<Int>(pageServices)),
      calibNext(std::make_shared<Int>(pageServices)),
      calibAuto(std::make_shared<Bool>(pageServices)),
      calPrefix(std::make_shared<String>(pageServices, "")),
      rubidium(std::make_shared<Int>(pageServices)),
      demodSampleLoss(std::make_shared<Bool>(pageServices)),
      cmdPacketsLost(std::make_shared<Int>(pageServices)),
      dataPacketsLost(std::make_shared<Int>(pageServices)),
      calFail(std::make_shared<Int>(pageServices)),
      clkFail(std::make_shared<Int>(pageServices)),
      packageLoss(std::make_shared<Int>(pageServices)),
      sampleLoss(std::make_shared<Int>(pageServices)),
      statusReset(std::make_shared<Bool>(pageServices)),
      presetError(std::make_shared<Int>(pageServices)),
      lastRateTime(std::chrono::system_clock::now()) {}

DeviceHandler::~DeviceHandler() {
    // The body of a destructor runs before the members are destroyed, so the handler gives up its
    // locks while usageBoard and the parameters still exist, whatever the order of the member
    // declarations.
    locks.clear();
}

const Device& DeviceHandler::device() const {
    return instrument_.device;
}

bool DeviceHandler::kx2() const {
    return device().isFamily(device_family::kx2);
}

// Fills the placeholders of a path template. The unit comes first in the arguments and the output
// second, although the paths name the output first: for a serial dev100,
// "/$device$/sigouts/$sigoutindex$/amplitudes/$index$" with unit 6 and sigout 1 gives
// "/dev100/sigouts/1/amplitudes/6". Swapped arguments would still give a well-formed path, but for
// another node.
std::string DeviceHandler::pathOf(const std::string& pathTemplate, uint64_t unit, uint64_t sigout) const {
    ReplaceParamMap map;
    setReplaceParam(map, "device", deviceSerial);
    setReplaceParam(map, "index", unit);
    setReplaceParam(map, "sigoutindex", sigout);
    return replaceParams(map, pathTemplate);
}

// Works on the paths the parameter has at the time of the call, so it has to come after
// addLocalParameter; with no path bound yet the loop would mark nothing.
void DeviceHandler::alwaysNotify(const std::shared_ptr<LocalParameterBase>& parameter) {
    for (const std::string& path : parameter->getPaths()) {
        pathSubscription().setAlwaysNotify(path, true);
    }
}

// Builds the parameter itself so that it can pass true as the third constructor argument, as is
// done by hand for localAmplitude, extRefFreq, extRefSource and localOffset. The entry is in the
// list before it is bound, so a handler that runs during the binding can already find it there.
template <class Parameter, class Value>
void DeviceHandler::appendMuted(List<Parameter>& list, const std::string& path, const Value& initial,
                                void (DeviceHandler::*member)(const std::string&)) {
    list.push_back(std::make_shared<Parameter>(page(), initial, true));
    addLocalParameter(list.back(), path, member);
}

// Locks of all kinds go into one list and share one usage board. The lock's init is a separate
// step after make_shared, when the lock already has an owner; inside a constructor
// shared_from_this would not work yet.
template <class Lock>
void DeviceHandler::addLock(uint64_t unit) {
    auto lock = std::make_shared<Lock>(page(), instrument_.device, usageBoard, unit);
    locks.push_back(lock);
    lock->init();
}

// Has to run only once: the steps append to lists, so a second run would leave double entries, and
// code that binds by index, such as extRefEnable[k], would reach the entries of the first run. The
// loops append in rising order from 0, which makes the position in a list the unit number.
void DeviceHandler::init() {
    const Device& dev = device();
    // The latches get one cleared entry per input or output before the first parameter is bound,
    // so that a status handler which runs during the binding can index them.
    sigInOverflowLatched.assign(dev.featureCount(Feature_enum::sigins), false);
    currInOverflowLatched.assign(dev.featureCount(Feature_enum::currins), false);
    sigOutOverflowLatched.assign(dev.featureCount(Feature_enum::sigouts), false);
    subscribeStatusBranch();
    initStatusNodes();
    initNetwork();
    initOutputs();
    initDemodulators();
    initReferences();
    initInputs();
    for (uint64_t unit = 0; unit < dev.featureCount(Feature_enum::imps); ++unit) {
        addLock<detail::ResourceLockImpedance>(unit);
    }
    addLocalParameter(chainTc, "/local/chain/tc", &DeviceHandler::onChangeChainTc);
    alwaysNotify(chainTc);
    addLocalParameter(chainRate, "/local/chain/rate", &DeviceHandler::onChangeChainRate);
    alwaysNotify(chainRate);
    initDigitalIo();
    initStatusLights();
    for (uint64_t unit = 0; unit < dev.featureCount(Feature_enum::awgs); ++unit) {
        appendLocalParameter(awgEnable, pathOf("/$device$/awgs/$index$/enable", unit), false,
                             &DeviceHandler::onChangeAwgEnable);
    }
}

// Asks for the whole status branch with one wildcard path ahead of the single bindings. Neither a
// missing connection nor a QOException from the subscription stops init: the first just returns,
// the second is logged.
void DeviceHandler::subscribeStatusBranch() {
    DAQConnection& connection = instrument_.connection;
    if (!connection.isConnected()) {
        return;
    }
    try {
        connection.subscribe(pathOf("/$device$/status/*"));
    } catch (const QOException& error) {
        // The status nodes the page binds are subscribed one by one all the same.
        QO_LOG(logging::error) << getExceptionMessage(error);
    }
}

void DeviceHandler::initStatusNodes() {
    addLocalParameter(statusTime, pathOf("/$device$/status/time"), &DeviceHandler::onChangeStatusTime);
    addLocalParameter(statusFlags, pathOf("/$device$/status/flags/binary"), &DeviceHandler::onChangeStatusFlags);
    // The calibration nodes are bound on the JXR family only. The four parameters exist on other
    // devices too, since the constructor makes them, but there init gives them no path.
    if (device().isFamily(device_family::jxr)) {
        addLocalParameter(calibRequired, pathOf("/$device$/system/calib/required"),
                          &DeviceHandler::onChangeCalibRequired);
        addLocalParameter(calibNext, pathOf("/$device$/system/calib/next"), &DeviceHandler::onChangeCalibNext);
        addLocalParameter(calibAuto, pathOf("/$device$/system/calib/auto"), &DeviceHandler::onChangeCalibAuto);
        addLocalParameter(calPrefix, "/local/status/calprefix");
    }
    // Loss is reported either by two packet counters or by one sample loss flag, depending on the
    // "IP" feature. Whichever is bound uses the handler of the status flags, so a change in it is
    // handled like a change of the flags; the parameters of the other branch stay without a path.
    if (device().hasFeature("IP")) {
        addLocalParameter(cmdPacketsLost, pathOf("/$device$/stats/cmdstream/packetslost"),
                          &DeviceHandler::onChangeStatusFlags);
        addLocalParameter(dataPacketsLost, pathOf("/$device$/stats/datastream/packetslost"),
                          &DeviceHandler::onChangeStatusFlags);
    } else {
        addLocalParameter(demodSampleLoss, pathOf("/$device$/status/flags/demodsampleloss"),
                          &DeviceHandler::onChangeStatusFlags);
    }
}

void DeviceHandler::initNetwork() {
    // Only the device side depends on the feature; the local side below is bound in any case.
    // Default address, mask and gateway have a handler on each side, while the current address has
    // one on the device side only.
    if (device().hasFeature("IP")) {
        addLocalParameter(nicDefaultIp, pathOf("/$device$/system/nics/0/defaultip4"),
                          &DeviceHandler::onChangeNicDefaultIp);
        addLocalParameter(nicDefaultMask, pathOf("/$device$/system/nics/0/defaultmask"),
                          &DeviceHandler::onChangeNicDefaultMask);
        addLocalParameter(nicDefaultGateway, pathOf("/$device$/system/nics/0/defaultgateway"),
                          &DeviceHandler::onChangeNicDefaultGateway);
        addLocalParameter(nicIp, pathOf("/$device$/system/nics/0/ip4"), &DeviceHandler::onChangeNicIp);
    }
    addLocalParameter(localDefaultIp, pathOf("/local/$device$/system/nics/0/defaultip"),
                      &DeviceHandler::onChangeLocalDefaultIp);
    addLocalParameter(localDefaultMask, pathOf("/local/$device$/system/nics/0/defaultmask"),
                      &DeviceHandler::onChangeLocalDefaultMask);
    addLocalParameter(localDefaultGateway, pathOf("/local/$device$/system/nics/0/defaultgateway"),
                      &DeviceHandler::onChangeLocalDefaultGateway);
    addLocalParameter(localIp, pathOf("/local/$device$/system/nics/0/ip"));
}

void DeviceHandler::initOutputs() {
    const Device& dev = device();
    for (uint64_t osc = 0; osc < dev.featureCount(Feature_enum::oscs); ++osc) {
        appendLocalParameter(oscUsage, pathOf("/local/oscs/$index$/oscusage", osc), int64_t{0});
        appendLocalParameter(oscLocked, pathOf("/local/oscs/$index$/locked", osc), false);
    }
    for (uint64_t demod = 0; demod < dev.featureCount(Feature_enum::demods); ++demod) {
        appendLocalParameter(demodUsage, pathOf("/local/demods/$index$/demodusage", demod), int64_t{0},
                             &DeviceHandler::onChangeDemodUsage);
    }
    const std::size_t sigouts = dev.featureCount(Feature_enum::sigouts);
    const std::size_t amplitudes = dev.featureCount(Feature_enum::alldemods);
    // The five tables are indexed by output first and amplitude second. Only the outer size is set
    // here; the inner lists grow by push_back in the loop, so [i][j] is valid only after the push
    // for that j.
    deviceAmplitude.resize(sigouts);
    amplitudeEnable.resize(sigouts);
    localAmplitude.resize(sigouts);
    amplitudeMode.resize(sigouts);
    amplitudeUsage.resize(sigouts);
    for (uint64_t i = 0; i < sigouts; ++i) {
        appendLocalParameter(sigOutUsage, pathOf("/local/$device$/sigouts/$sigoutindex$/usage", 0, i), int64_t{0});
        for (uint64_t j = 0; j < amplitudes; ++j) {
            // All five cells are filled for each pair, ahead of the test for a missing amplitude.
            // Binding may be skipped but filling may not, as a gap would shift the later
            // amplitudes: with 0 to 2 filled and 3 left out, amplitude 4 would land at position 3.
            deviceAmplitude[i].push_back(std::make_shared<Double>(page()));
            amplitudeEnable[i].push_back(std::make_shared<Bool>(page()));
            localAmplitude[i].push_back(std::make_shared<Double>(page(), 0.0, true));
            amplitudeMode[i].push_back(std::make_shared<Int>(page()));
            amplitudeUsage[i].push_back(std::make_shared<Int>(page()));
            // Every amplitude the page shows is shown in the page's unit, also one the output does not carry
            // on its own: a field of 0 beside an amplitude of 0.5 V would say the output is silent.
            addLocalParameter(deviceAmplitude[i][j], pathOf("/$device$/sigouts/$sigoutindex$/amplitudes/$index$", j, i),
                              &DeviceHandler::onChangeOutAmpDevice);
            addLocalParameter(localAmplitude[i][j],
                              pathOf("/local/$device$/sigouts/$sigoutindex$/amplitudes/$index$", j, i),
                              &DeviceHandler::onChangeOutAmpLocal);
            // For an amplitude the output does not carry, the enable, mode and usage parameters
            // remain unbound objects rather than null pointers, so code can reach them without a
            // null test, but no path feeds them.
            if (!dev.hasSigOutAmplitude(i, j)) {
                continue;
            }
            addLocalParameter(amplitudeEnable[i][j], pathOf("/$device$/sigouts/$sigoutindex$/enables/$index$", j, i));
            addLocalParameter(amplitudeMode[i][j], pathOf("/local/sigouts/$sigoutindex$/amplitudes/$index$/mode", j, i));
            amplitudeMode[i][j]->setHiddenUI(true);
            addLocalParameter(amplitudeUsage[i][j],
                              pathOf("/local/$device$/sigouts/$sigoutindex$/amplitudeusage/$index$", j, i));
        }
        appendLocalParameter(outAmpSelect, pathOf("/local/outampsel/$sigoutindex$", 0, i), int64_t{0},
                             &DeviceHandler::onChangeOutAmpSelect);
        appendLocalParameter(outAmpUnit, pathOf("/local/outampunit/$sigoutindex$", 0, i),
                             std::string(device_rules::amplitudeUnit(device_rules::kPeakVolts)));
    }
    for (uint64_t osc = 0; osc < dev.featureCount(Feature_enum::oscs); ++osc) {
        appendLocalParameter(oscFreq, pathOf("/$device$/oscs/$index$/freq", osc), 10000.0,
                             &DeviceHandler::onChangeOscFreq);
    }
}

void DeviceHandler::initDemodulators() {
    const Device& dev = device();
    for (uint64_t demod = 0; demod < dev.featureCount(Feature_enum::alldemods); ++demod) {
        oscSelect.push_back(std::make_shared<Int>(page()));
        // With the "oscselect" feature the oscillator number comes from the device description; it
        // is set once here and gets no path, so no node can change it. The other demodulators
        // follow their node. Either way an entry is made, so oscSelect can be indexed by any unit
        // below alldemods, while the lists of the next loop reach only up to demods.
        if (dev.demodHasFeature("oscselect", demod)) {
            oscSelect.back()->set(static_cast<int64_t>(dev.demodGetFeature("oscselect", demod)));
        } else {
            addLocalParameter(oscSelect.back(), pathOf("/$device$/demods/$index$/oscselect", demod),
                              &DeviceHandler::onChangeOscSelect);
        }
    }
    for (uint64_t n = 0; n < dev.featureCount(Feature_enum::demods); ++n) {
        // Time constant and order share one handler, as the bandwidth of a low-pass filter depends
        // on both. tcBw is the page's own value and has a separate handler.
        appendLocalParameter(timeConstant, pathOf("/$device$/demods/$index$/timeconstant", n), 1e-6,
                             &DeviceHandler::onChangeTcDevice);
        appendLocalParameter(filterOrder, pathOf("/$device$/demods/$index$/order", n), int64_t{1},
                             &DeviceHandler::onChangeTcDevice);
        appendMuted(tcBw, pathOf("/local/demods/$index$/tcbw", n), 100.0, &DeviceHandler::onChangeTcBwLocal);
        appendLocalParameter(phaseAuto, pathOf("/local/phase/$index$/auto", n), false,
                             &DeviceHandler::onChangePhaseAuto);
        appendLocalParameter(phaseShift, pathOf("/$device$/demods/$index$/phaseshift", n), 0.0);
        appendLocalParameter(demodRate, pathOf("/$device$/demods/$index$/rate", n), 13000.0,
                             &DeviceHandler::onChangeDemodRate);
        // One device node stands beside two local parameters, source and mode. Each side has its
        // own handlers, so a change is noticed from either one; only the local two are made with
        // appendMuted.
        appendLocalParameter(demodTrigger, pathOf("/$device$/demods/$index$/trigger", n), int64_t{0},
                             &DeviceHandler::onChangeDemodTrigger);
        appendMuted(triggerSource, pathOf("/local/demods/$index$/triggersource", n), int64_t{0},
                    &DeviceHandler::onChangeTriggerSource);
        appendMuted(triggerMode, pathOf("/local/demods/$index$/triggermode", n), int64_t{0},
                    &DeviceHandler::onChangeTriggerMode);
        appendLocalParameter(adcSelect, pathOf("/$device$/demods/$index$/adcselect", n), int64_t{0},
                             &DeviceHandler::onChangeAdcSelect);
        appendLocalParameter(refOsc, pathOf("/local/demods/$index$/refosc", n), int64_t{0});
        refOscLabel.push_back(std::make_shared<String>(page(), ""));
        addLocalParameter(refOscLabel.back(), pathOf("/local/demods/$index$/refosclabel", n));
    }
    // Bound after the loop, since one choice serves the tcBw entries of all demodulators: a
    // handler called during the binding then finds the list complete.
    addLocalParameter(tcBwSelect, "/local/tcbw", &DeviceHandler::onChangeTcBwSelect);
    addLocalParameter(tcBwUnit, "/local/tcbwunit");
}

void DeviceHandler::initReferences() {
    const Device& dev = device();
    const std::size_t extRefs = dev.featureCount(Feature_enum::extrefs);
    // A KX2 refers to external signals through its PLL units: only those the instrument lists are bound,
    // so that no page asks for nodes the instrument does not have.
    const std::size_t pllUnits = dev.featureCount(Feature_enum::plls);
    for (uint64_t k = 0; k < extRefs; ++k) {
        // The five parameters are made for each reference, even where some get no device path, so
        // the lists keep equal length and k fits all of them.
        extRefEnable.push_back(std::make_shared<Bool>(page()));
        extRefFreq.push_back(std::make_shared<Double>(page(), 10000.0, true));
        extRefCurrent.push_back(std::make_shared<Bool>(page()));
        extRefAdcSelect.push_back(std::make_shared<Int>(page()));
        extRefSource.push_back(std::make_shared<Int>(page(), 0, true));
        const char* unitNodes = kx2() ? "/$device$/plls/$index$/" : "/$device$/extrefs/$index$/";
        // Other families bind enable and adcselect for each reference. A KX2 does so only without
        // the "PLL" option and only for listed units: with 4 references and 2 PLL units, k = 0 and
        // 1 get paths below "plls", 2 and 3 get none; with the option none of the four does. Both
        // nodes report to one handler.
        if (!kx2() || (!dev.hasOption("PLL") && k < pllUnits)) {
            addLocalParameter(extRefEnable[k], pathOf(std::string(unitNodes) + "enable", k),
                              &DeviceHandler::onChangeExtRefEnable);
            addLocalParameter(extRefAdcSelect[k], pathOf(std::string(unitNodes) + "adcselect", k),
                              &DeviceHandler::onChangeExtRefEnable);
        }
        addLocalParameter(extRefFreq[k], pathOf("/local/extrefs/$index$/freq", k), &DeviceHandler::onChangeExtRefFreq);
        addLocalParameter(extRefCurrent[k], pathOf("/local/status/extrefs/$index$/current", k),
                          &DeviceHandler::onChangeLock);
        addLocalParameter(extRefSource[k], pathOf("/local/extrefs/$index$/source", k),
                          &DeviceHandler::onChangeExtRefSource);
        addLock<detail::ResourceLockExtRef>(k);
    }
    for (uint64_t unit = 0; unit < dev.featureCount(Feature_enum::mods); ++unit) {
        addLock<detail::ResourceLockMod>(unit);
    }
    for (uint64_t unit = 0; unit < dev.featureCount(Feature_enum::pids); ++unit) {
        addLock<detail::ResourceLockPID>(unit);
    }
    // A KX2's status flags tell the lock of every reference; the units' nodes only of the listed ones.
    const std::size_t plls = kx2() ? extRefs : pllUnits;
    // On a KX2 with 4 references and 2 PLL units this runs to 4: pllCurrent gets 4 entries, while
    // pllOscSelect and the PLL locks get 2. An index that fits pllCurrent must therefore be
    // checked before it is used on pllOscSelect.
    for (uint64_t l = 0; l < plls; ++l) {
        if (l < pllUnits) {
            appendLocalParameter(pllOscSelect, pathOf("/$device$/plls/$index$/oscselect", l), int64_t{0});
            addLock<detail::ResourceLockPll>(l);
        }
        appendLocalParameter(pllCurrent, pathOf("/local/status/plls/$index$/current", l), false,
                             &DeviceHandler::onChangeLock);
    }
}

void DeviceHandler::initInputs() {
    const Device& dev = device();
    for (uint64_t n = 0; n < dev.featureCount(Feature_enum::sigins); ++n) {
        appendLocalParameter(sigInOverflowLed, pathOf("/local/sigins/$index$/overflowled", n), int64_t{0});
        appendLocalParameter(sigInAuto, pathOf("/local/sigins/$index$/auto", n), false,
                             &DeviceHandler::onChangeSigInAuto);
        alwaysNotify(sigInAuto.back());
        appendLocalParameter(sigInAdcClip, pathOf("/local/sigins/$index$/adcclip", n), false);
        appendLocalParameter(sigInRange, pathOf("/$device$/sigins/$index$/range", n), 1.0);
        // Only one pair of lists is filled on a given device, integers on a KX2 and floating-point
        // values elsewhere; the other pair stays empty. On a KX2 the index sits inside the node
        // name, so input 0 of a serial dev100 is read from "/dev100/status/adc0min".
        if (kx2()) {
            appendLocalParameter(adcMin, pathOf("/$device$/status/adc$index$min", n), int64_t{-1});
            appendLocalParameter(adcMax, pathOf("/$device$/status/adc$index$max", n), int64_t{1});
        } else {
            appendLocalParameter(sigInMin, pathOf("/$device$/sigins/$index$/min", n), -1.0);
            appendLocalParameter(sigInMax, pathOf("/$device$/sigins/$index$/max", n), 1.0);
        }
        appendLocalParameter(sigInUsage, pathOf("/local/$device$/sigins/$index$/usage", n), int64_t{0});
    }
    for (uint64_t n = 0; n < dev.featureCount(Feature_enum::currins); ++n) {
        appendLocalParameter(currInOverflowLed, pathOf("/local/currins/$index$/overflowled", n), int64_t{0});
        appendLocalParameter(currInAdcClip, pathOf("/local/currins/$index$/adcclip", n), false);
        appendLocalParameter(currInRange, pathOf("/$device$/currins/$index$/range", n), 1.0);
        appendLocalParameter(currInAuto, pathOf("/local/currins/$index$/auto", n), false,
                             &DeviceHandler::onChangeCurrInAuto);
        alwaysNotify(currInAuto.back());
        appendLocalParameter(currInMin, pathOf("/$device$/currins/$index$/min", n), -1.0);
        appendLocalParameter(currInMax, pathOf("/$device$/currins/$index$/max", n), 1.0);
        appendLocalParameter(currInUsage, pathOf("/local/$device$/currins/$index$/usage", n), int64_t{0});
    }
    for (uint64_t k = 0; k < dev.featureCount(Feature_enum::aucarts); ++k) {
        // The overflow light and the enable switch call the same handler, but auCartStatus is
        // bound without one, so writing the status does not lead back into it. The aupolars loop
        // below follows the same pattern.
        appendLocalParameter(auCartOverflowLed, pathOf("/local/aucarts/$index$/overflowled", k), int64_t{0},
                             &DeviceHandler::onChangeAuCartStatus);
        appendLocalParameter(auCartStatus, pathOf("/local/status/aucarts/$index$", k), int64_t{-1});
        appendLocalParameter(auCartEnable, pathOf("/$device$/aucarts/$index$/enable", k), false,
                             &DeviceHandler::onChangeAuCartStatus);
    }
    for (uint64_t k = 0; k < dev.featureCount(Feature_enum::aupolars); ++k) {
        appendLocalParameter(auPolarOverflowLed, pathOf("/local/aupolars/$index$/overflowled", k), int64_t{0},
                             &DeviceHandler::onChangeAuPolarStatus);
        appendLocalParameter(auPolarStatus, pathOf("/local/status/aupolars/$index$", k), int64_t{-1});
        appendLocalParameter(auPolarEnable, pathOf("/$device$/aupolars/$index$/enable", k), false,
                             &DeviceHandler::onChangeAuPolarStatus);
    }
}

void DeviceHandler::initDigitalIo() {
    // Only unit 0 is bound. Drive, output and input are each one number on the device and a list
    // of bytes on the page, with handlers on both sides. Byte 1 of the drive has the path
    // "/local/dev100/dios/0/drive/1" for a serial dev100. Drive bytes are booleans, one switch for
    // the whole byte; output and input bytes are integers.
    addLocalParameter(dioDrive, pathOf("/$device$/dios/0/drive"), &DeviceHandler::onChangeDioDrive);
    addLocalParameter(dioOutput, pathOf("/$device$/dios/0/output"), &DeviceHandler::onChangeDioOutput);
    addLocalParameter(dioInput, pathOf("/$device$/dios/0/input"), &DeviceHandler::onChangeDioInput);
    for (uint64_t b = 0; b < device_rules::kDioBytes; ++b) {
        appendLocalParameter(dioDriveBytes, pathOf("/local/$device$/dios/0/drive/$index$", b), false,
                             &DeviceHandler::onChangeDioDriveByte);
        appendLocalParameter(dioOutputBytes, pathOf("/local/$device$/dios/0/output/$index$", b), int64_t{0},
                             &DeviceHandler::onChangeDioOutputByte);
        appendLocalParameter(dioInputBytes, pathOf("/local/$device$/dios/0/input/$index$", b), int64_t{0},
                             &DeviceHandler::onChangeDioInputByte);
    }
    for (uint64_t t = 0; t < device().featureCount(Feature_enum::triggers); ++t) {
        appendLocalParameter(triggerInLevelHigh, pathOf("/local/$device$/triggers/in/$index$/levelhigh", t), false);
        appendLocalParameter(triggerInLevelLow, pathOf("/local/$device$/triggers/in/$index$/levellow", t), false);
        appendLocalParameter(triggerOutSource, pathOf("/$device$/triggers/out/$index$/source", t), int64_t{0},
                             &DeviceHandler::onChangeTriggerOutSource);
        appendLocalParameter(triggerOutPulseWidth, pathOf("/$device$/triggers/out/$index$/pulsewidth", t), 0.0);
    }
}

void DeviceHandler::initStatusLights() {
    const Device& dev = device();
    // The lights bound here have no handlers, so setting one calls nothing in this class;
    // statusReset is the exception.
    addLocalParameter(rubidium, "/local/status/rubidium");
    addLocalParameter(calFail, "/local/status/calfail/current");
    addLocalParameter(clkFail, "/local/status/clkfail");
    addLocalParameter(packageLoss, "/local/status/packageloss");
    addLocalParameter(sampleLoss, "/local/status/sampleloss");
    addLocalParameter(statusReset, "/local/status/reset", &DeviceHandler::onChangeStatusReset);
    // These two are not made in the constructor, so on a KX2 init leaves them uncreated; test the
    // family or the pointer before use.
    if (!kx2()) {
        createLocalParameter(deviceStall, pathOf("/$device$/system/stall"), int64_t{0}, &DeviceHandler::onChangeStall);
        createLocalParameter(stallLed, "/local/status/stall", int64_t{0});
    }
    for (uint64_t k = 0; k < dev.featureCount(Feature_enum::sigouts); ++k) {
        appendLocalParameter(sigOutCurrentOverflow, pathOf("/local/status/sigouts/$index$/curoverflow", k), false);
        appendLocalParameter(sigOutOverflowLed, pathOf("/local/status/sigouts/$index$/overflow", k), int64_t{0});
        // The range and offset lists are filled on a KX2 only and stay empty on other families,
        // even when these have outputs, so a valid output number is not always a valid index here.
        // The offset has a local and a device parameter with a handler each, like the amplitudes.
        if (kx2()) {
            appendLocalParameter(sigOutRange, pathOf("/$device$/sigouts/$index$/range", k), 0.0,
                                 &DeviceHandler::onChangeOutRange);
            localOffset.push_back(std::make_shared<Double>(page(), 0.0, true));
            addLocalParameter(localOffset.back(), pathOf("/local/sigouts/$index$/offset", k),
                              &DeviceHandler::onChangeOutOffsetLocal);
            appendLocalParameter(deviceOffset, pathOf("/$device$/sigouts/$index$/offset", k), 0.0,
                                 &DeviceHandler::onChangeOutOffsetDevice);
        }
    }
    createLocalParameter(presetErrorLed, "/local/system/preset/errorled", int64_t{0});
    const std::size_t presets = dev.featureCount(Feature_enum::presets);
    // The error light exists on each device, the error node is bound only where there are presets,
    // and the label is created only where there is more than one: with 1 preset the error is bound
    // and presetLabel is missing, with 2 both are there. The label is that of record 0, however
    // many presets there are.
    if (presets > 0) {
        addLocalParameter(presetError, pathOf("/$device$/system/preset/error"), &DeviceHandler::onChangePresetError);
    }
    if (presets > 1) {
        createLocalParameter(presetLabel, pathOf("/$device$/system/preset/records/0/label"), std::string());
        presetLabel->setReadOnlyUI(true);
    }
    // The timer is bound last, so the byte counter and the data rate exist before
    // onChangeOneSecond can be called through it. On other families none of the three is created.
    if (kx2()) {
        createLocalParameter(bytesReceived, pathOf("/$device$/stats/bytesreceived"), 0.0);
        createLocalParameter(usbDataRate, "/local/stats/usbdatarate", 0.0);
        createLocalParameter(oneSecondTimer, "/local/timers/onesecond", false, &DeviceHandler::onChangeOneSecond);
    }
}

}  // namespace kelvor
