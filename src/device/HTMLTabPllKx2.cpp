/*
 * Connects the page's PLL form on a KX2 to the instrument's loop and to the advisor module. Gains
 * are held twice on each side: as nodes with the real p, i and d, and as page fields that show
 * them either as gains or as time constants. A changed node is converted for its fields, and an
 * edited field is converted back and written to its node, with setIfChanged ending the circle. The
 * mode switch is shared by both sides, so a change of it recomputes both sets of fields and their
 * units. init() binds everything before it starts the advisor.
 */
#include "device/HTMLTabPllKx2.hpp"

#include "model/Device.hpp"
#include "model/HTMLPathSubscription.hpp"
#include "model/ModuleRun.hpp"
#include "model/UnitRatio.hpp"
#include "module/DAQBwTc.hpp"

namespace kelvor::detail {

namespace {

// The order matters: position k here is position k in the four gain arrays, and deviceGains() and
// moduleGains() read 0, 1 and 2 as p, i and d.
constexpr const char* kKx2PllGainLeaves[] = {"p", "i", "d"};
// The advisor models the loop as the KX2 runs it: its phase detector is the plant and the loop runs at the
// instrument's fixed rate.
constexpr int64_t kKx2PllDutSource = 4;
constexpr double kKx2PllRate = 1842000.0;

// Used in both directions, from time constant to bandwidth and back, since the two are inversely
// proportional for one filter order.
double convertTcBw(int64_t order, double value) {
    return DemodulatorFilter(order).convertTcBw3dB(value);
}

}  // namespace

HTMLTabPllKx2::HTMLTabPllKx2(const std::string& elementId, const std::string& format,
                             const std::string& parentElementId, const PageServices& pageServices,
                             InstrumentServices instrument)
    : PidAdvisorTab("PLL", "HTMLTabPllKx2", "pll", elementId, format, parentElementId, pageServices,
                    instrument),
      // Muted: what the page writes before the instrument's values came is not passed on.
      bandwidth(std::make_shared<LocalParameterDouble>(pageServices, 1000.0, true)) {
    constexpr double advisorStart[] = {1.0, 10.0, 0.0};
    for (std::size_t k = 0; k < std::size(kKx2PllGainLeaves); ++k) {
        // Muted like the bandwidth: a starting value of 0 must not pass through
        // onChangeLocalCoefficients to the instrument as if the user had typed it. The nodes and
        // the advisor's fields are not muted.
        localGains[k] = std::make_shared<LocalParameterDouble>(pageServices, 0.0, true);
        deviceGainNodes[k] = std::make_shared<LocalParameterDouble>(pageServices, 0.0);
        advisorGains[k] = std::make_shared<LocalParameterDouble>(pageServices, advisorStart[k]);
        moduleGainNodes[k] = std::make_shared<LocalParameterDouble>(pageServices, 0.0);
    }
}

void HTMLTabPllKx2::init() {
    HTMLFigureBase::init();
    if (!hasValidIndex()) {
        return;
    }
    // The module has to exist before anything is bound or set below its path.
    createAdvisor();
    const std::string module = advisorPath();
    // This path names the loop and not the tab, so the gain fields, units and mode switch belong
    // to the loop. The bandwidth, the buttons and the advisor's fields sit under the panel path,
    // which includes the tab's id.
    const std::string local = path("/local/plls/$pll$/");
    const std::string node = path("/$device$/plls/$pll$/");
    const std::string panel = path("/local/$tab$/$pll$/");

    createLocalParameter(pidType, module + "/pid/type", std::string("pll"));
    for (std::size_t k = 0; k < std::size(kKx2PllGainLeaves); ++k) {
        addLocalParameter(deviceGainNodes[k], node + kKx2PllGainLeaves[k],
                          &HTMLTabPllKx2::onChangeDeviceCoefficients);
    }
    createLocalParameter(rate, node + "rate", 1000.0);
    createLocalParameter(timeConstant, node + "timeconstant", 1e-6, &HTMLTabPllKx2::onChangeTimeConstant);
    // Order and time constant share one handler, as a change of either gives a new bandwidth.
    createLocalParameter(order, node + "order", int64_t{1}, &HTMLTabPllKx2::onChangeTimeConstant);
    createLocalParameter(autoPid, node + "autopid", false, &HTMLTabPllKx2::onChangeAutoPid);
    createLocalParameter(autoTimeConstant, node + "autotimeconstant", false,
                         &HTMLTabPllKx2::onChangeAutoTimeConstant);
    createLocalParameter(freqCenter, node + "freqcenter", 0.0);
    createLocalParameter(autoCenter, node + "autocenter", false, &HTMLTabPllKx2::onChangeAutoCenter);
    for (std::size_t k = 0; k < std::size(kKx2PllGainLeaves); ++k) {
        addLocalParameter(localGains[k], local + kKx2PllGainLeaves[k],
                          &HTMLTabPllKx2::onChangeLocalCoefficients);
    }
    addLocalParameter(bandwidth, panel + "bwtc", &HTMLTabPllKx2::onChangeBandwidth);
    addLocalParameter(tcMode, local + "tcmode", &HTMLTabPllKx2::onChangeTcMode);
    createLocalParameter(pUnit, local + "punit", std::string());
    createLocalParameter(iUnit, local + "iunit", std::string());
    createLocalParameter(dUnit, local + "dunit", std::string());
    // Push buttons: every press acts, also a press of the value the button already holds.
    createLocalParameter(toAdvisor, panel + "toadvisor", false, &HTMLTabPllKx2::onChangeToAdvisor);
    pathSubscription().setAlwaysNotify(panel + "toadvisor", true);
    createLocalParameter(toDevice, panel + "todevice", false, &HTMLTabPllKx2::onChangeToDevice);
    pathSubscription().setAlwaysNotify(panel + "todevice", true);
    createLocalParameter(calculate, module + "/calculate", int64_t{0}, &HTMLTabPllKx2::onChangeCalculate);
    bindResponseView(panel);
    for (std::size_t k = 0; k < std::size(kKx2PllGainLeaves); ++k) {
        addLocalParameter(advisorGains[k], panel + "pidAdvisor/" + kKx2PllGainLeaves[k],
                          &HTMLTabPllKx2::onChangeAdvisorCoefficients);
    }
    for (std::size_t k = 0; k < std::size(kKx2PllGainLeaves); ++k) {
        addLocalParameter(moduleGainNodes[k], module + "/pid/" + kKx2PllGainLeaves[k],
                          &HTMLTabPllKx2::onChangeModuleCoefficients);
    }
    createLocalParameter(moduleRate, module + "/pid/rate", kKx2PllRate);
    createLocalParameter(dutSource, module + "/dut/source", kKx2PllDutSource);

    for (const char* name : {"setpoint"}) {
        appendLocalParameter(shownNumbers, node + name, 0.0);
    }
    for (const char* name : {"enable", "harmonic", "oscselect", "adcselect"}) {
        appendLocalParameter(shownIntegers, node + name, int64_t{0});
    }
    for (const char* name : {"pid/targetbw", "bw", "pm", "pmfreq"}) {
        appendLocalParameter(shownNumbers, module + "/" + name, 0.0);
    }
    for (const char* name : {"pid/mode", "pid/autobw", "targetfail", "stable"}) {
        appendLocalParameter(shownIntegers, module + "/" + name, int64_t{0});
    }

    // The module is told its instrument, loop, type, plant and rate before startAdvisorWithPlot()
    // runs it; started earlier, it would compute for a loop that is not yet described.
    advisor->set(module + "/device", instrument_.device.getSerial());
    advisor->set(module + "/index", static_cast<int64_t>(index.of(getId())));
    advisor->set(module + "/pid/type", std::string("pll"));
    advisor->set(module + "/dut/source", kKx2PllDutSource);
    advisor->set(module + "/pid/rate", kKx2PllRate);
    createLocalParameter(unitChange, "/local/unitchange", false, &HTMLTabPllKx2::onChangeUnit);
    startAdvisorWithPlot();
    // The page shows units and the form's switch from the start, not only after the first change.
    updateReadOnlyState();
    updateUnits();
}

// The tab has nodes for p, i and d only, so the fourth gain is passed as 0.
PidGains HTMLTabPllKx2::deviceGains() const {
    return {deviceGainNodes[0]->get(), deviceGainNodes[1]->get(), deviceGainNodes[2]->get(), 0.0};
}

PidGains HTMLTabPllKx2::moduleGains() const {
    return {moduleGainNodes[0]->get(), moduleGainNodes[1]->get(), moduleGainNodes[2]->get(), 0.0};
}

namespace {

// Writes p, i and d and drops the fourth value. An unchanged target is left alone, which keeps a
// field and its node from triggering each other without end.
void writeKx2PllFields(const PidShownGains& shown,
                       const std::shared_ptr<LocalParameterDouble> (&targets)[3]) {
    targets[0]->setIfChanged(shown.p);
    targets[1]->setIfChanged(shown.i);
    targets[2]->setIfChanged(shown.d);
}

PidShownGains readKx2PllFields(const std::shared_ptr<LocalParameterDouble> (&sources)[3]) {
    return {sources[0]->get(), sources[1]->get(), sources[2]->get(), 0.0};
}

}  // namespace

// Computes the fields from the nodes and not from what the fields held before, so a switch of the
// form does not build on an earlier conversion.
void HTMLTabPllKx2::updateLocalValues() {
    writeKx2PllFields(showPidGains(deviceGains(), tcMode->get()), localGains);
}

void HTMLTabPllKx2::updateAdvisorValues() {
    writeKx2PllFields(showPidGains(moduleGains(), tcMode->get()), advisorGains);
}

// One switch serves both panels, so the gains of both the instrument and the module decide whether
// it can be used.
void HTMLTabPllKx2::updateReadOnlyState() {
    updateTcModeAvailability(deviceGains(), moduleGains());
}

void HTMLTabPllKx2::updateUnits() {
    const bool timeConstants = tcMode->get();
    // The loop turns a phase into a frequency; the fields show these units after their numbers.
    const DynamicUnit hertz("Hz");
    const DynamicUnit degrees("deg");
    pUnit->setIfChanged(gainUnitHtml(hertz, degrees, GainTime::none));
    iUnit->setIfChanged(timeConstants ? "s" : gainUnitHtml(hertz, degrees, GainTime::perSecond));
    dUnit->setIfChanged(timeConstants ? "s" : gainUnitHtml(hertz, degrees, GainTime::timesSecond));
}

void HTMLTabPllKx2::onChangeDeviceCoefficients(const std::string& /*path*/) {
    // The switch is checked before the fields are filled, because updateLocalValues() reads the
    // mode.
    updateReadOnlyState();
    updateLocalValues();
}

void HTMLTabPllKx2::onChangeModuleCoefficients(const std::string& /*path*/) {
    updateReadOnlyState();
    updateAdvisorValues();
}

void HTMLTabPllKx2::onChangeLocalCoefficients(const std::string& /*path*/) {
    // The three fields are read and converted together, even when only one was edited. An empty
    // result writes nothing, and the instrument keeps its gains.
    if (const auto gains = storeInForm(readKx2PllFields(localGains))) {
        writeKx2PllFields({gains->p, gains->i, gains->d, 0.0}, deviceGainNodes);
    }
}

void HTMLTabPllKx2::onChangeAdvisorCoefficients(const std::string& /*path*/) {
    // The same way back as for the instrument's fields, but into the module's nodes, so an edit
    // here does not touch the instrument.
    if (const auto gains = storeInForm(readKx2PllFields(advisorGains))) {
        writeKx2PllFields({gains->p, gains->i, gains->d, 0.0}, moduleGainNodes);
    }
}

// The gains themselves stay as they are; only their presentation changes. Numbers and units are
// renewed together, or a field would show a time with the unit of a gain.
void HTMLTabPllKx2::onChangeTcMode(const std::string& /*path*/) {
    updateLocalValues();
    updateAdvisorValues();
    updateUnits();
}

void HTMLTabPllKx2::onChangeTimeConstant(const std::string& /*path*/) {
    bandwidth->setIfChanged(convertTcBw(order->get(), timeConstant->get()));
}

// The reverse of onChangeTimeConstant. The time constant written here comes back through that
// handler, where setIfChanged finds the bandwidth already equal.
void HTMLTabPllKx2::onChangeBandwidth(const std::string& /*path*/) {
    timeConstant->setIfChanged(convertTcBw(order->get(), bandwidth->get()));
}

void HTMLTabPllKx2::onChangeAutoPid(const std::string& /*path*/) {
    // While the instrument picks the gains itself, the page fields are locked; the advisor's
    // fields stay open.
    for (const auto& gain : localGains) {
        gain->setReadOnlyUI(autoPid->get());
    }
}

void HTMLTabPllKx2::onChangeAutoTimeConstant(const std::string& /*path*/) {
    // Bandwidth and time constant are two views of one setting, so they are locked together, along
    // with the order.
    const bool automatic = autoTimeConstant->get();
    order->setReadOnlyUI(automatic);
    timeConstant->setReadOnlyUI(automatic);
    bandwidth->setReadOnlyUI(automatic);
}

void HTMLTabPllKx2::onChangeAutoCenter(const std::string& /*path*/) {
    freqCenter->setReadOnlyUI(autoCenter->get());
}

void HTMLTabPllKx2::onChangeToAdvisor(const std::string& /*path*/) {
    // Only a press (true) copies. The button is not reset here, since init() has made its path
    // report repeated values too.
    if (!toAdvisor->get()) {
        return;
    }
    for (std::size_t k = 0; k < std::size(kKx2PllGainLeaves); ++k) {
        // Copies from node to node, past the page fields, so the result does not depend on the
        // form shown. The module's change handler then refreshes the advisor's fields.
        moduleGainNodes[k]->setIfChanged(deviceGainNodes[k]->get());
    }
    moduleRate->setIfChanged(rate->get());
}

void HTMLTabPllKx2::onChangeToDevice(const std::string& /*path*/) {
    if (!toDevice->get()) {
        return;
    }
    // The instrument's automatic modes would overwrite the gains at once.
    autoTimeConstant->setIfChanged(false);
    autoPid->setIfChanged(false);
    // Both panels show the same form: the page's gains take the advisor's, and their change writes the
    // instrument.
    for (std::size_t k = 0; k < std::size(kKx2PllGainLeaves); ++k) {
        // Goes through the page fields, unlike the copy to the advisor: an advised P of 2 over a
        // shown 1 sets the field to 2, and onChangeLocalCoefficients converts it and writes the
        // instrument's node. An equal field causes no write.
        localGains[k]->setIfChanged(advisorGains[k]->get());
    }
}

void HTMLTabPllKx2::onChangeCalculate(const std::string& /*path*/) {
    // Only a nonzero value asks for a calculation; the change back to 0 must leave the modes
    // alone.
    if (calculate->get() == 0) {
        return;
    }
    // The advisor sets the loop filter for its target: the instrument's automatic modes must not move it.
    autoTimeConstant->setIfChanged(false);
    autoPid->setIfChanged(false);
}

void HTMLTabPllKx2::onChangeUnit(const std::string& /*path*/) {
    // Acts on true only, so the flag's return to false does not build the units a second time.
    if (unitChange->get()) {
        updateUnits();
    }
}

}  // namespace kelvor::detail
