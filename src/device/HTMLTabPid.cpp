/*
 * Keeps the stored gains of one PID, on the instrument and in its advisor module, in step with the
 * fields that show them. A change of a stored node is taken into the pending record, converted by
 * showPidGains and written to the fields. An edit of a field runs the other way, through
 * storeInForm to the nodes, and is recorded as awaiting its answer. The two copy buttons join
 * these paths by writing one side's newest gains to the other's nodes. init must have run with a
 * valid index before the handlers are used, since it binds the parameters they read.
 */
#include "device/HTMLTabPid.hpp"

#include "base/Logging.hpp"
#include "control/PidDeviceParams.hpp"
#include "model/Device.hpp"
#include "model/HTMLPathSubscription.hpp"
#include "model/ModuleRun.hpp"
#include "model/SessionContext.hpp"
#include "model/UIConfig.hpp"
#include "model/UnitCalculator.hpp"
#include "ui/HTMLIdMap.hpp"
#include "ui/HTMLObjectSelect.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace kelvor::detail {

namespace {

// The stored coefficients' node and parameter names, in the order P, I, D, D limit.
constexpr std::array<const char*, 4> kPidGainLeaves{"p", "i", "d", "dlimittimeconstant"};
constexpr std::size_t kPidDLimit = 3;
// The advisor's plant that turns volts into a frequency: its gain has a unit of its own.
constexpr int64_t kIntegratorLowPassSource = 5;

// DeviceParams works out the rate from the type name; when it throws, the result is the maxPidRate
// the object holds at that point.
double fastestPidRate(const std::string& deviceType) {
    control::DeviceParams family;
    try {
        family.setDeviceType(deviceType);
    } catch (const std::exception&) {
        // An unknown family keeps the record's own rate; the advisor says so when it is asked.
    }
    return family.maxPidRate;
}

}  // namespace

// The gain parameters are made here without a path and bound in init. They have to exist even
// where init binds nothing: on a KX2 the D limit node and its label stay unbound, yet newestGains
// and updateDLimitLabel still use them.
HTMLTabPid::HTMLTabPid(const std::string& elementId, const std::string& format, const std::string& parentElementId,
                       const PageServices& pageServices, InstrumentServices instrument)
    : PidAdvisorTab("PID", "HTMLTabPid", "pid", elementId, format, parentElementId, pageServices, instrument),
      dLimitUnit(std::make_shared<LocalParameterString>(pageServices, "")),
      dLimitLabel(std::make_shared<LocalParameterString>(pageServices, "")) {
    constexpr double advisorStart[] = {1.0, 10.0, 0.0, 0.0};
    for (std::size_t k = 0; k < kPidGainLeaves.size(); ++k) {
        localGains[k] = std::make_shared<LocalParameterDouble>(pageServices, 0.0);
        advisorGains[k] = std::make_shared<LocalParameterDouble>(pageServices, advisorStart[k]);
        deviceGainNodes[k] = std::make_shared<LocalParameterDouble>(pageServices, 0.0);
        moduleGainNodes[k] = std::make_shared<LocalParameterDouble>(pageServices, 0.0);
    }
}

bool HTMLTabPid::kx2() const {
    return instrument_.device.isFamily(device_family::kx2);
}

// Without a valid index nothing is bound and no advisor is created. Otherwise the advisor comes
// first, because its path is part of the module paths below, and it starts only after its
// parameters are bound and its device and index are set.
void HTMLTabPid::init() {
    HTMLFigureBase::init();
    if (!hasValidIndex()) {
        return;
    }
    createAdvisor();
    const std::string module = advisorPath();

    const std::string local = path("/local/pids/$pid$/");
    const std::string node = path("/$device$/pids/$pid$/");
    const std::string panel = path("/local/$tab$/$pid$/");
    addLocalParameter(tcMode, local + "tc", &HTMLTabPid::onChangeTcMode);
    for (std::size_t k = 0; k < kPidDLimit; ++k) {
        addLocalParameter(localGains[k], local + kPidGainLeaves[k], &HTMLTabPid::onChangeLocalCoefficients);
    }
    createLocalParameter(deviceRate, node + "rate", 1000.0);
    addLocalParameter(localGains[kPidDLimit], local + kPidGainLeaves[kPidDLimit],
                      &HTMLTabPid::onChangeLocalCoefficients);
    // Each stored gain beside its unit text ("punit", "iunit", "dunit").
    std::shared_ptr<LocalParameterString>* gainUnits[] = {&pUnit, &iUnit, &dUnit};
    for (std::size_t k = 0; k < kPidDLimit; ++k) {
        addLocalParameter(deviceGainNodes[k], node + kPidGainLeaves[k], &HTMLTabPid::onChangeDeviceCoefficients);
        createLocalParameter(*gainUnits[k], local + kPidGainLeaves[k] + "unit", std::string());
    }
    // The KX2 has no D limit of its own to show; its advisor's D limit still shows with its unit.
    addLocalParameter(dLimitUnit, local + "dlimittimeconstantunit");
    if (!kx2()) {
        addLocalParameter(deviceGainNodes[kPidDLimit], node + kPidGainLeaves[kPidDLimit],
                          &HTMLTabPid::onChangeDeviceCoefficients);
        addLocalParameter(dLimitLabel, local + "dlimittimeconstantlabel");
    }
    // These handlers also refresh the gain unit, whose parameters are created further down;
    // updateDutGainUnit returns early while they are still null.
    createLocalParameter(input, node + "input", int64_t{0}, &HTMLTabPid::onChangeInput);
    createLocalParameter(output, node + "output", int64_t{0}, &HTMLTabPid::onChangeOutput);
    createLocalParameter(inputChannel, node + "inputchannel", int64_t{0}, &HTMLTabPid::onChangeInputChannel);
    // Push buttons: every press acts, also a press of the value the button already holds.
    createLocalParameter(toAdvisor, panel + "toadvisor", false, &HTMLTabPid::onChangeToAdvisor);
    pathSubscription().setAlwaysNotify(panel + "toadvisor", true);
    createLocalParameter(toDevice, panel + "todevice", false, &HTMLTabPid::onChangeToDevice);
    pathSubscription().setAlwaysNotify(panel + "todevice", true);
    bindResponseView(panel);
    for (std::size_t k = 0; k < kPidGainLeaves.size(); ++k) {
        addLocalParameter(advisorGains[k], panel + "pidAdvisor/" + kPidGainLeaves[k],
                          &HTMLTabPid::onChangeAdvisorCoefficients);
    }
    for (std::size_t k = 0; k < kPidGainLeaves.size(); ++k) {
        addLocalParameter(moduleGainNodes[k], module + "/pid/" + kPidGainLeaves[k],
                          &HTMLTabPid::onChangeModuleCoefficients);
    }
    // Until the first advice the advisor's rate is the fastest of this family, not of another.
    const double familyRate = fastestPidRate(instrument_.device.getDeviceType());
    createLocalParameter(moduleRate, module + "/pid/rate", familyRate);
    // The module is told the rate as well, so that the page's parameter and the advisor start from
    // the same number.
    advisor->set(module + "/pid/rate", familyRate);
    createLocalParameter(dutSource, module + "/dut/source", int64_t{0}, &HTMLTabPid::updateDutGainUnit);
    createLocalParameter(gainUnit, local + "gainunit", std::string());

    // Bound without a handler: nothing in this tab reacts to these values, and the vectors keep
    // the parameters alive for the page.
    for (const char* name : {"setpoint", "center", "limitlower", "limitupper", "value"}) {
        appendLocalParameter(shownNumbers, node + name, 0.0);
    }
    for (const char* name : {"enable", "outputchannel"}) {
        appendLocalParameter(shownIntegers, node + name, int64_t{0});
    }
    for (const char* name : {"dut/gain", "dut/bw", "dut/delay", "pid/targetbw", "bw", "pm", "pmfreq"}) {
        appendLocalParameter(shownNumbers, module + "/" + name, 0.0);
    }
    for (const char* name :
         {"pid/mode", "pid/autobw", "calculate", "tune", "targetfail", "stable", "tf/closedloop", "auto"}) {
        appendLocalParameter(shownIntegers, module + "/" + name, int64_t{0});
    }
    appendLocalParameter(shownTexts, module + "/error", std::string());

    // The advisor learns which instrument and which PID it works for before it is started.
    advisor->set(module + "/device", instrument_.device.getSerial());
    advisor->set(module + "/index", static_cast<int64_t>(index.of(getId())));
    createLocalParameter(unitChange, "/local/unitchange", false, &HTMLTabPid::onChangeUnit);
    startAdvisorWithPlot();
    // The derived states and texts are worked out once here, so they are right even if no change
    // arrives after the binding.
    updateReadOnlyState();
    updateDLimitLabel();
    createPidTable();
    updateDutGainUnit("");
}

namespace {

using GainNodes = std::shared_ptr<LocalParameterDouble>[4];

// Asks the pending record for each gain and gives it the node's present value to fall back on, so
// a caller sees a gain just written even while the node still holds an older answer.
PidGains newestGains(const GainNodes& nodes, const PidPendingGains& pending) {
    return {pending.newest(0, nodes[0]->get()), pending.newest(1, nodes[1]->get()),
            pending.newest(2, nodes[2]->get()), pending.newest(kPidDLimit, nodes[kPidDLimit]->get())};
}

// Hands over all four values whichever node changed, as the handlers are not told by index which
// gain was answered.
void takeAnswers(const GainNodes& nodes, PidPendingGains& pending) {
    pending.take({nodes[0]->get(), nodes[1]->get(), nodes[2]->get(), nodes[kPidDLimit]->get()});
}

// Writes the first `count` stored gains, each awaited in `pending` until its answer has come.
void writeStoredGains(const PidGains& gains, const GainNodes& targets, PidPendingGains& pending,
                      const HTMLPathSubscription& paths, std::size_t count = kPidGainLeaves.size()) {
    // Same order as kPidGainLeaves, because k indexes the values, the targets and the pending
    // record alike.
    const double values[] = {gains.p, gains.i, gains.d, gains.dLimitTimeConstant};
    for (std::size_t k = 0; k < count; ++k) {
        // Must be read before the write, which replaces it. If P holds 1 and 2 is written, the
        // record gets 1 as the value before and 2 as the value written.
        const double before = targets[k]->get();
        // A KX2's D limit is bound to no node.
        const std::vector<std::string>& bound = targets[k]->getPaths();
        // An unbound parameter counts as reported, and the test for empty comes first because
        // front() of an empty vector is undefined.
        const bool beforeReported = bound.empty() || paths.isReported(bound.front());
        targets[k]->setIfChanged(values[k]);
        pending.wrote(k, before, values[k], targets[k]->get(), beforeReported);
    }
}

// Uses setIfChanged, so a field that already shows the number is left alone when stored gains are
// shown again.
void writePidFields(const PidShownGains& shown, const GainNodes& targets) {
    targets[0]->setIfChanged(shown.p);
    targets[1]->setIfChanged(shown.i);
    targets[2]->setIfChanged(shown.d);
    targets[kPidDLimit]->setIfChanged(shown.dLimit);
}

PidShownGains readPidFields(const GainNodes& sources) {
    return {sources[0]->get(), sources[1]->get(), sources[2]->get(), sources[kPidDLimit]->get()};
}

}  // namespace

PidGains HTMLTabPid::deviceGains() const {
    return newestGains(deviceGainNodes, devicePending);
}

PidGains HTMLTabPid::moduleGains() const {
    return newestGains(moduleGainNodes, modulePending);
}

// Converts the four fields as one set before writing any of them, so gains that cannot be
// expressed in the current form leave every node and the pending record untouched.
bool HTMLTabPid::storeShownGains(const PidShownGains& shown, const GainNodes& targets, PidPendingGains& pending) {
    const std::optional<PidGains> gains = storeInForm(shown);
    if (!gains) {
        return false;
    }
    writeStoredGains(*gains, targets, pending, page().paths);
    return true;
}

void HTMLTabPid::updateLocalValues() {
    writePidFields(showPidGains(deviceGains(), tcMode->get()), localGains);
    updateDLimitLabel();
}

void HTMLTabPid::updateAdvisorValues() {
    writePidFields(showPidGains(moduleGains(), tcMode->get()), advisorGains);
}

void HTMLTabPid::updateDLimitLabel() {
    dLimitLabel->setIfChanged(tcMode->get() ? "D Limit TC " : "D Limit BW 3&#8201;dB ");
}

void HTMLTabPid::updateReadOnlyState() {
    updateTcModeAvailability(deviceGains(), moduleGains());
}

// The stored gains stay as they are; only their presentation is worked out again, for the
// instrument's fields and the advisor's.
void HTMLTabPid::onChangeTcMode(const std::string& /*path*/) {
    updateLocalValues();
    updateAdvisorValues();
    createPidTable();
}

// All four fields are read though only one was edited, since the conversion needs the complete
// set.
void HTMLTabPid::onChangeLocalCoefficients(const std::string& /*path*/) {
    if (storeShownGains(readPidFields(localGains), deviceGainNodes, devicePending)) {
        updateDLimitLabel();
    }
}

// The answers are taken first, because the two updates read the gains through the pending record
// and would otherwise work with its state from before this answer.
void HTMLTabPid::onChangeDeviceCoefficients(const std::string& /*path*/) {
    takeAnswers(deviceGainNodes, devicePending);
    updateReadOnlyState();
    updateLocalValues();
}

void HTMLTabPid::onChangeAdvisorCoefficients(const std::string& /*path*/) {
    storeShownGains(readPidFields(advisorGains), moduleGainNodes, modulePending);
}

void HTMLTabPid::onChangeModuleCoefficients(const std::string& /*path*/) {
    takeAnswers(moduleGainNodes, modulePending);
    updateReadOnlyState();
    updateAdvisorValues();
}

// The kind of input decides which channels can be chosen and also the unit on the input side of
// the plant's gain.
void HTMLTabPid::onChangeInput(const std::string& /*path*/) {
    updateChannelOptions(inputChannelSelect, "inputchannel", true);
    updateDutGainUnit("");
}

void HTMLTabPid::onChangeOutput(const std::string& /*path*/) {
    updateChannelOptions(outputChannelSelect, "outputchannel", false);
    updateDutGainUnit("");
}

void HTMLTabPid::onChangeInputChannel(const std::string& /*path*/) {
    updateDutGainUnit("");
}

// Finds the select by the tab's id plus the suffix. A failed lookup is logged and leaves the
// pointer as it was, so a select found earlier is still used, while a first failure leaves it null
// and the update ends below.
void HTMLTabPid::updateChannelOptions(std::shared_ptr<HTMLObjectSelect>& select, const char* suffix, bool isInput) {
    try {
        auto found = std::dynamic_pointer_cast<HTMLObjectSelect>(page().ids.get(getId() + suffix));
        if (!found) {
            throw std::runtime_error(getId() + suffix + " is no select");
        }
        select = std::move(found);
    } catch (const std::exception& error) {
        QO_LOG(logging::warning) << "Caught exception in HTMLTabPid::"
                                 << (isInput ? "updateInputChannelOptions " : "updateOutputChannelOptions ")
                                 << error.what();
    }
    if (!select || !page().rules.uiConfig) {
        return;
    }
    const int64_t kind = (isInput ? input : output)->get();
    SelectOptionList options;
    // A negative kind keeps the option list empty, and that empty list is still set. Cast to
    // size_t, -1 would become the largest index instead.
    if (kind >= 0) {
        const auto unsignedKind = static_cast<std::size_t>(kind);
        options = isInput ? getPidInputChannelSelectConfig(instrument_.device, *page().rules.uiConfig, unsignedKind)
                          : getPidOutputChannelSelectConfig(instrument_.device, *page().rules.uiConfig, unsignedKind);
    }
    select->setOptions(std::move(options), true);
    select->markChanged();
}

// Acts only on true, so the button's return to false copies nothing. The gains come from
// deviceGains, which means an edit still waiting for the instrument's answer is copied too.
void HTMLTabPid::onChangeToAdvisor(const std::string& /*path*/) {
    if (!toAdvisor->get()) {
        return;
    }
    moduleRate->setIfChanged(deviceRate->get());
    writeStoredGains(deviceGains(), moduleGainNodes, modulePending, page().paths);
}

void HTMLTabPid::onChangeToDevice(const std::string& /*path*/) {
    if (!toDevice->get()) {
        return;
    }
    // A KX2 has no D limit of its own.
    writeStoredGains(moduleGains(), deviceGainNodes, devicePending, page().paths,
                     kx2() ? kPidDLimit : kPidGainLeaves.size());
    if (!kx2()) {
        deviceRate->setIfChanged(moduleRate->get());
    }
}

void HTMLTabPid::createPidTable() {
    const auto& units = instrument_.device.getUnitCalculator();
    if (!units) {
        return;
    }
    // The fields show these units after their numbers (their "data-qounitpath").
    const auto pid = static_cast<uint64_t>(std::max(index.of(getId()), 0));
    pUnit->setIfChanged(units->pidGainUnitHtml(pid, GainTime::none));
    iUnit->setIfChanged(units->pidGainUnitHtml(pid, GainTime::perSecond));
    dUnit->setIfChanged(units->pidGainUnitHtml(pid, GainTime::timesSecond));
    dLimitUnit->setIfChanged(units->getExplicitUnit("PIDLIMITTC", pid).toHtml());
}

void HTMLTabPid::updateDutGainUnit(const std::string& /*path*/) {
    if (!gainUnit || !dutSource) {
        return;
    }
    // Decided before the unit calculator is needed, so this plant's unit shows even when there is
    // no calculator; for the others the text then stays as it was.
    if (dutSource->get() == kIntegratorLowPassSource) {
        gainUnit->setIfChanged("Hz/V");
        return;
    }
    const auto& units = instrument_.device.getUnitCalculator();
    if (!units) {
        return;
    }
    // A negative index is raised to 0 before the cast: -1 gives PID 0, not a huge unsigned number.
    const auto pid = static_cast<uint64_t>(std::max(index.of(getId()), 0));
    // The plant turns the PID's output into its input.
    gainUnit->setIfChanged(gainUnitHtml(units->getExplicitUnit("PIDINPUT", pid), units->getExplicitUnit("PIDOUTPUT", pid),
                                        GainTime::none));
}

// Acts on true only, and rebuilds each unit text that comes from the unit calculator: those of the
// gains and that of the plant's gain.
void HTMLTabPid::onChangeUnit(const std::string& /*path*/) {
    if (!unitChange->get()) {
        return;
    }
    createPidTable();
    updateDutGainUnit("");
}

}  // namespace kelvor::detail
