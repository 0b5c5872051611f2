/*
 * Keeps one auxiliary output's controls in line with the signal chosen for it. init() binds the
 * nodes and onChildrenConstructed() finds the channel select. A new signal then passes through
 * onChangeOutputSelect(), which sets locks, options, units and visibility in one go. The zero
 * buttons compute a new offset or pre-offset from the output's present value. updateUnits() is the
 * common end of signal, channel and unit changes.
 */
#include "device/HTMLTabAux.hpp"

#include "base/Logging.hpp"
#include "model/Device.hpp"
#include "model/DynamicUnit.hpp"
#include "model/UIConfig.hpp"
#include "model/UnitCalculator.hpp"
#include "ui/HTMLIdMap.hpp"
#include "ui/HTMLObjectSelect.hpp"

#include <stdexcept>

namespace kelvor::detail {
namespace {

constexpr const char* kVoltsPerVolt = "V/V";

}  // namespace

// The pre-offset pair is made here because KX2 never binds it, yet onChangeOutputSelect() locks it
// on every family.
HTMLTabAux::HTMLTabAux(const std::string& elementId, const std::string& format,
                       const std::string& parentElementId, const PageServices& pageServices,
                       InstrumentServices instrument)
    : HTMLFigureBase("Aux", elementId, format, parentElementId, pageServices, instrument),
      preOffset(std::make_shared<LocalParameterDouble>(pageServices)),
      preZero(std::make_shared<LocalParameterBool>(pageServices)) {}

bool HTMLTabAux::kx2() const {
    return instrument_.device.isFamily(device_family::kx2);
}

void HTMLTabAux::init() {
    HTMLFigureBase::init();
    const int32_t output = index.of(getId());
    // Leaves the parameters unbound and most of them null; without bindings none of the callbacks
    // below is called.
    if (output < 0) {
        QO_LOG(logging::error) << "HTMLTabAux - no valid index found on initialization.";
        return;
    }
    const Device& device = instrument_.device;
    const std::string node = "/" + device.getSerial() + "/auxouts/" + std::to_string(output);
    const std::string local = "/local/auxouts/" + std::to_string(output);
    createLocalParameter(outputSelect, node + "/outputselect", int64_t{0}, &HTMLTabAux::onChangeOutputSelect);
    createLocalParameter(demodSelect, node + "/demodselect", int64_t{0}, &HTMLTabAux::onChangeDemodSelect);
    createLocalParameter(scaleUnit, local + "/scaleunit", std::string(kVoltsPerVolt));
    createLocalParameter(preOffsetUnit, local + "/preoffsetunit", std::string("V"));
    createLocalParameter(scale, node + "/scale", 0.0);
    createLocalParameter(offset, node + "/offset", 0.0);
    createLocalParameter(value, node + "/value", 0.0);
    createLocalParameter(zero, local + "/zero", false, &HTMLTabAux::onChangeZero);
    // Nothing here sets the button back to false. A second press writes true over true and would
    // go unnoticed without this.
    page().paths.setAlwaysNotify(local + "/zero", true);
    createLocalParameter(usage, "/local/auxout/" + std::to_string(output) + "/auxoutusage", int64_t{0},
                         &HTMLTabAux::onChangeAuxOutUsage);
    // One path for all outputs, so a single unit change refreshes each tab bound to it.
    createLocalParameter(unitChange, "/local/unitchange", false, &HTMLTabAux::onChangeUnit);
    // Everything after this block applies to KX2 only.
    if (!kx2()) {
        createLocalParameter(preOffset, node + "/preoffset", 0.0);
        createLocalParameter(preZero, local + "/prezero", false, &HTMLTabAux::onChangePreZero);
        page().paths.setAlwaysNotify(local + "/prezero", true);
        return;
    }
    // The monitor lists stay empty then, which is how onChangeOutputSelect() knows to leave the
    // plain controls shown.
    if (!device.hasOption("PID")) {
        return;
    }
    // Both lists grow together, so a position in either is the PID's number. The output's number
    // stands directly after pids and the PID's comes last: output 1 with PID 2 gives
    // /local/pids/1/monitorscale/2.
    for (uint64_t pid = 0; pid < device.featureCount(Feature_enum::pids); ++pid) {
        monitorScale.push_back(std::make_shared<LocalCallbackProxy>(page()));
        monitorScale.back()->subscribePath(monitorScale.back(), "/local/pids/" + std::to_string(output) +
                                                                    "/monitorscale/" + std::to_string(pid));
        monitorOffset.push_back(std::make_shared<LocalCallbackProxy>(page()));
        monitorOffset.back()->subscribePath(monitorOffset.back(), "/local/pids/" + std::to_string(output) +
                                                                      "/monitoroffset/" + std::to_string(pid));
    }
}

void HTMLTabAux::handleChange(const std::string& /*path*/) {
    QO_LOG(logging::status) << "Called handleChange on HTMLTabAux. This is usually not needed.";
    markChanged();
}

void HTMLTabAux::onChildrenConstructed() {
    const std::string selectId = getId() + "demodselect";
    if (!page().ids.contains(selectId)) {
        QO_LOG(logging::error) << "HTMLTabAux - select box object with id '" << selectId << "' not found.";
        // select stays null; locks and units still follow the signal, only the options and the
        // channel select's own state are left alone.
        return;
    }
    select = std::dynamic_pointer_cast<HTMLObjectSelect>(page().ids.get(selectId));
}

void HTMLTabAux::onChangeOutputSelect(const std::string& /*path*/) {
    const int64_t chosen = outputSelect->get();
    // Negative values carry no demodulator signal. From -2 downwards they can stand for a PID, as
    // matched further down.
    const bool manual = chosen < 0;
    preOffset->setReadOnlyUI(manual);
    preZero->setReadOnlyUI(manual);
    scale->setReadOnlyUI(manual);
    if (select && page().rules.uiConfig) {
        // The range's entry "0" lists the output's signals, "1" names the units of a demodulator signal; an
        // entry of the chosen value that names a feature of its own takes its place.
        const UIConfig::Range& range = page().rules.uiConfig->getRange("auxouts-signal-channel-select");
        // Stays empty for a manual output, which clears the units offered.
        SelectOptionList options;
        if (!manual) {
            auto entry = range.find(std::to_string(chosen));
            if (entry == range.end() || entry->second.feature.empty()) {
                entry = range.find("1");
            }
            // Entry 1 may be missing or name no feature either; the options then stay empty and
            // the warning below reports it.
            if (entry != range.end() && !entry->second.feature.empty()) {
                options = instrument_.device.createSelectOptions(entry->second.feature);
            }
        }
        // An empty list is expected for a manual output, so only the other case is logged.
        if (!manual && options.empty()) {
            QO_LOG(logging::warning) << "HTMLTabAux no channels for the output select " << chosen;
        }
        // A channel the options lack is the instrument's own (another client's, or a demodulator the
        // family keeps to itself): it is shown, never written over.
        select->setOptions(std::move(options), true);
    }
    // Outside the select's block, because the units depend on the signal even on a page without
    // the select.
    updateUnits();
    if (select) {
        demodSelect->setReadOnlyUI(manual);
        // On KX2 the values 4 and 5 hide the channel select without making it read-only.
        demodSelect->setHiddenUI(manual || (kx2() && (chosen == 4 || chosen == 5)));
        // Comes after options, lock and visibility are set, so one redraw shows them all.
        select->markChanged();
    }
    // Equal sizes are required because the loop uses one index for both lists.
    if (monitorScale.empty() || monitorScale.size() != monitorOffset.size()) {
        return;
    }
    bool anyShown = false;
    for (std::size_t pid = 0; pid < monitorScale.size(); ++pid) {
        // PID 0 belongs to -2 and PID 1 to -3, so at most one pair is shown. -1 matches no PID and
        // keeps the plain controls.
        const bool shown = chosen == -2 - static_cast<int64_t>(pid);
        monitorScale[pid]->setHiddenUI(!shown);
        monitorOffset[pid]->setHiddenUI(!shown);
        anyShown = anyShown || shown;
    }
    // The plain controls give way to the monitor pair and return when the signal is no PID's.
    offset->setHiddenUI(anyShown);
    scale->setHiddenUI(anyShown);
    zero->setHiddenUI(anyShown);
}

void HTMLTabAux::onChangeDemodSelect(const std::string& /*path*/) {
    updateUnits();
}

void HTMLTabAux::onChangeZero(const std::string& /*path*/) {
    if (zero->get()) {
        // The offset is added last, so taking the whole present value off it brings the output to
        // 0. With offset 0.2 and value 0.5 the new offset is -0.3. If the value is already 0,
        // nothing is written.
        offset->setIfChanged(offset->get() - value->get());
    }
}

void HTMLTabAux::onChangePreZero(const std::string& /*path*/) {
    // The pre-offset acts before the scale, so the value is divided by it: value 0.5 at scale 2
    // lowers the pre-offset by 0.25. At scale 0 the pre-offset has no effect on the output and the
    // division would have no finite result.
    if (preZero->get() && scale->get() != 0.0) {
        preOffset->setIfChanged(preOffset->get() - value->get() / scale->get());
    }
}

void HTMLTabAux::onChangeAuxOutUsage(const std::string& /*path*/) {
    // Any bit counts as held here. The pre-offset and its zero button are not touched.
    const bool held = usage->get() != 0;
    zero->setReadOnlyUI(held);
    offset->setReadOnlyUI(held);
}

void HTMLTabAux::onChangeUnit(const std::string& /*path*/) {
    // Only a change to true triggers the refresh; the fall back to false is ignored.
    if (unitChange->get()) {
        updateUnits();
    }
}

void HTMLTabAux::updateUnits() {
    const auto& units = instrument_.device.getUnitCalculator();
    const int32_t output = index.of(getId());
    // Reached from several callbacks, so the calculator and the index are tested here once for all
    // of them.
    if (!units || output < 0) {
        return;
    }
    const DynamicUnit scaleOfSignal = units->getExplicitUnit("AUXOUTSCALE", static_cast<uint64_t>(output));
    // Volts of a signal in volts cancel to no unit, yet the scale still reads as volts per volt.
    const std::string scaleText = scaleOfSignal.toHtml();
    // An invalid unit also gives empty text, but it stays empty and does not become V/V.
    scaleUnit->setIfChanged(scaleText.empty() && scaleOfSignal.isValid() ? std::string(kVoltsPerVolt) : scaleText);
    preOffsetUnit->setIfChanged(units->getExplicitUnit("AUXOUT", static_cast<uint64_t>(output)).toHtml());
}

}  // namespace kelvor::detail
