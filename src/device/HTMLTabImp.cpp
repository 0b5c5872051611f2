/*
 * Binds the nodes of one impedance unit to parameters on the page and keeps the two sides in step
 * through callbacks. init creates the parameters and follows the sample node; once the page's
 * children exist, the output range select gets its rows. The filter and the output range each
 * travel both ways: one callback turns the instrument's value into what the page shows, another
 * turns the user's entry back. Other callbacks only lock or open controls, or derive units and
 * parameter indices from the model. Writes go through setIfChanged.
 */
#include "device/HTMLTabImp.hpp"

#include "base/Logging.hpp"
#include "device/ControlLookup.hpp"
#include "device/DevicePageRules.hpp"
#include "model/Device.hpp"
#include "model/ReplaceParams.hpp"
#include "node/Data.hpp"
#include "node/NodeTree.hpp"
#include "node/Samples.hpp"
#include "ui/HTMLObjectSelect.hpp"

#include <array>

namespace kelvor::detail {
namespace {

constexpr const char* kOutputRangeRule = "sigout-range-high";
// Mode 1 measures two-terminal: the voltage is taken inside the instrument, whose range and coupling the
// unit sets then.
constexpr int64_t kTwoTerminal = 1;

}  // namespace

// The model number is the position in the table, and each pair holds indices for
// impedanceParameterUnit. Model 4, for example, gives 8 and 2, whose units are empty and "F".
std::optional<std::pair<int64_t, int64_t>> impedanceModelParameters(int64_t model) {
    static constexpr std::array<std::pair<int64_t, int64_t>, 8> kParameters{
        {{1, 3}, {0, 2}, {0, 4}, {6, 7}, {8, 2}, {9, 2}, {8, 4}, {9, 4}}};
    // std::array's operator[] checks no bounds, so a negative model or one from 8 up has to leave
    // here.
    if (model < 0 || static_cast<uint64_t>(model) >= kParameters.size()) {
        return std::nullopt;
    }
    return kParameters[static_cast<std::size_t>(model)];
}

std::string impedanceParameterUnit(int64_t parameter) {
    // The ohm sign is stored as an HTML character reference, so these strings are markup already;
    // escaping them again would show the reference's text. An empty unit is a regular entry for 8
    // and 9, so a caller can't tell it from an unknown index.
    static constexpr std::array<const char*, 10> kUnits{"&#8486;", "&#8486;", "F", "F", "H", "H", "S", "S", "", ""};
    if (parameter < 0 || static_cast<uint64_t>(parameter) >= kUnits.size()) {
        return {};
    }
    return kUnits[static_cast<std::size_t>(parameter)];
}

HTMLTabImp::HTMLTabImp(const std::string& elementId, const std::string& format, const std::string& parentElementId,
                       const PageServices& pageServices, InstrumentServices instrument)
    : HTMLFigureBase("Impedance", elementId, format, parentElementId, pageServices, instrument),
      sampleProxy(std::make_shared<LocalCallbackProxy>(pageServices)) {}

void HTMLTabImp::init() {
    HTMLFigureBase::init();
    ReplaceParamMap placeholders("device", instrument_.device.getSerial());
    // A negative result counts as unit 0, so the paths below always carry a usable number.
    // fillOutputRangeSelect does the same, and the two must agree.
    setReplaceParam(placeholders, "index", std::to_string(std::max(index.of(getId()), 0)));
    setReplaceParam(placeholders, "tab", getId());
    const auto path = [&placeholders](const char* text) { return replaceParams(placeholders, text); };
    const std::string unit = path("/$device$/imps/$index$/");
    createLocalParameter(voltageDemodSelect, unit + "voltage/demodselect", int64_t{0});
    createLocalParameter(currentDemodSelect, unit + "current/demodselect", int64_t{0});
    createLocalParameter(outputDemod, unit + "output/demod", int64_t{0});
    createLocalParameter(filter, unit + "filter", int64_t{0}, &HTMLTabImp::onChangeFilter);
    createLocalParameter(application, unit + "application", int64_t{0});
    createLocalParameter(tcBwSelect, "/local/tcbw", int64_t{device_rules::kBandwidth3dB}, &HTMLTabImp::onChangeTcBwNepSelect);
    createLocalParameter(timeConstant, unit + "demod/timeconstant", 8e-4, &HTMLTabImp::onChangeImpModuleTimeConstant);
    tcBwNep = std::make_shared<LocalParameterDouble>(page(), 100.0, true);
    addLocalParameter(tcBwNep, path("/local/$tab$/tcbwnep"), &HTMLTabImp::onChangeTcBwNep);
    createLocalParameter(filterOrder, unit + "demod/order", int64_t{3});
    // The start value 0 is itself a row number; unmuted, it could send the first row's range to
    // the instrument before the instrument's own range is known.
    outputRangeSelect = std::make_shared<LocalParameterInt>(page(), 0, true);
    addLocalParameter(outputRangeSelect, path("/local/imps/$tab$/output/range"), &HTMLTabImp::onChangeOutputRangeSelect);
    createLocalParameter(outputRange, unit + "output/range", 0.0, &HTMLTabImp::onChangeOutputRangeDevice);
    createLocalParameter(outputAmplitude, unit + "output/amplitude", 0.0);
    createLocalParameter(biasEnable, unit + "bias/enable", false, &HTMLTabImp::onChangeBiasEnable);
    createLocalParameter(biasValue, unit + "bias/value", 0.0);
    createLocalParameter(autoBandwidth, unit + "auto/bw", false, &HTMLTabImp::onChangeAutoBw);
    createLocalParameter(autoOutput, unit + "auto/output", false, &HTMLTabImp::onChangeAutoOutput);
    createLocalParameter(voltageRange, unit + "voltage/range", 0.0);
    createLocalParameter(maxBandwidth, unit + "maxbandwidth", 0.0);
    createLocalParameter(omegaSuppression, unit + "omegasuppression", 0.0);
    createLocalParameter(ac, unit + "ac", false);
    // Before the model, whose callback writes them.
    createLocalParameter(unit0, path("/local/imps/$tab$/unit/0"), std::string());
    createLocalParameter(unit1, path("/local/imps/$tab$/unit/1"), std::string());
    createLocalParameter(model, unit + "model", int64_t{0}, &HTMLTabImp::onChangeModel);
    createLocalParameter(mode, unit + "mode", int64_t{0}, &HTMLTabImp::onChangeMode);
    createLocalParameter(modelParameter0, path("/local/imps/$tab$/parameter/0"), int64_t{0});
    createLocalParameter(modelParameter1, path("/local/imps/$tab$/parameter/1"), int64_t{0});
    for (const auto& shownOnly : {voltageDemodSelect, currentDemodSelect, outputDemod}) {
        shownOnly->setReadOnlyUI(true);
    }
    createLocalParameter(value0, path("/local/imps/$tab$/value/0"), 0.0);
    createLocalParameter(value1, path("/local/imps/$tab$/value/1"), 0.0);
    // Kept as a member because onChangeSample finds the node in the poll tree under this same
    // path.
    samplePath = unit + "sample";
    // The callback is set before follow, so that a notification coming right with the subscription
    // already finds it.
    sampleProxy->setCallback(bindMember(*this, &HTMLTabImp::onChangeSample));
    sampleProxy->follow(samplePath, true);
}

// The parameters report to callbacks of their own, so a change that ends up here is only logged
// and the figure marked as changed.
void HTMLTabImp::handleChange(const std::string& /*path*/) {
    QO_LOG(logging::status) << "Called handleChange on HTMLTabImp. This is usually not needed.";
    markChanged();
}

// The select is looked up on the page by its id, which can succeed only after the children were
// built.
void HTMLTabImp::onChildrenConstructed() {
    fillOutputRangeSelect();
}

void HTMLTabImp::fillOutputRangeSelect() {
    // The id joins the tab's id and the unit's index: a tab "tab2" with index 2 looks for
    // "tab2imp2outputrange".
    const std::string selectId =
        getId() + "imp" + std::to_string(std::max(index.of(getId()), 0)) + "outputrange";
    const auto select = findPageSelect(page(), selectId, "HTMLTabImp");
    // Read before the check for the select, because both output range callbacks convert through
    // these rows even when the page has no such select.
    outputRanges.readPageRule(page(), kOutputRangeRule, "HTMLSigOutCtrl");
    if (!select) {
        return;
    }
    select->setOptions(outputRanges.selectOptions(), false);
    select->markChanged();
    // The instrument's range may have come before the rows.
    onChangeOutputRangeDevice("");
}

// Any filter setting other than 0 locks the application choice.
void HTMLTabImp::onChangeFilter(const std::string& /*path*/) {
    application->setReadOnlyUI(filter->get() != 0);
}

// The two sets of controls are locked in turn: with the automatic on, the limits it works within
// can be edited and the filter value can't; with it off, the reverse.
void HTMLTabImp::onChangeAutoBw(const std::string& /*path*/) {
    const bool automatic = autoBandwidth->get();
    tcBwNep->setReadOnlyUI(automatic);
    maxBandwidth->setReadOnlyUI(!automatic);
    omegaSuppression->setReadOnlyUI(!automatic);
}

void HTMLTabImp::onChangeAutoOutput(const std::string& /*path*/) {
    outputAmplitude->setReadOnlyUI(autoOutput->get());
}

void HTMLTabImp::onChangeBiasEnable(const std::string& /*path*/) {
    biasValue->setReadOnlyUI(!biasEnable->get());
}

// Every mode other than two-terminal opens both controls again.
void HTMLTabImp::onChangeMode(const std::string& /*path*/) {
    const bool twoTerminal = mode->get() == kTwoTerminal;
    voltageRange->setReadOnlyUI(twoTerminal);
    ac->setReadOnlyUI(twoTerminal);
}

// Model 0, for example, gives parameters 1 and 3, hence the units ohm and "F". A model without an
// entry is logged and leaves the former indices and units standing.
void HTMLTabImp::onChangeModel(const std::string& /*path*/) {
    const std::optional<std::pair<int64_t, int64_t>> parameters = impedanceModelParameters(model->get());
    if (!parameters) {
        QO_LOG(logging::warning) << "No mode parameter with index " << model->get() << " defined.";
        return;
    }
    modelParameter0->setIfChanged(parameters->first);
    modelParameter1->setIfChanged(parameters->second);
    unit0->setIfChanged(impedanceParameterUnit(parameters->first));
    unit1->setIfChanged(impedanceParameterUnit(parameters->second));
}

// The direction from instrument to page; onChangeTcBwNep is its counterpart and must use the same
// selection and filter order, or an entry would come back as a different number.
void HTMLTabImp::showTimeConstant() {
    tcBwNep->setIfChanged(device_rules::filterToPage(tcBwSelect->get(), filterOrder->get(), timeConstant->get()));
}

// The time constant is the quantity kept. Choosing another representation converts it anew instead
// of reading the number on the page in a new unit.
void HTMLTabImp::onChangeTcBwNepSelect(const std::string& /*path*/) {
    showTimeConstant();
}

void HTMLTabImp::onChangeImpModuleTimeConstant(const std::string& /*path*/) {
    showTimeConstant();
}

// The direction from page to instrument. When the conversion yields nothing, the time constant
// keeps its last value.
void HTMLTabImp::onChangeTcBwNep(const std::string& /*path*/) {
    // An entry that is not finite, or a bandwidth of 0, has no time constant the instrument could take.
    if (const std::optional<double> tc = device_rules::filterToInstrument(tcBwSelect->get(), filterOrder->get(), tcBwNep->get())) {
        timeConstant->setIfChanged(*tc);
    }
}

// A node that is not in the poll tree yet, or that holds another type of data, leaves the shown
// values as they are; the cast gives null for the latter.
void HTMLTabImp::onChangeSample(const std::string& /*path*/) {
    const auto found = instrument_.pollTree.find(samplePath);
    const auto* node = found == instrument_.pollTree.end()
                           ? nullptr
                           : dynamic_cast<const qoData<CoreImpedanceSample>*>(found->second.get());
    if (node == nullptr) {
        return;
    }
    // Only the last sample counts; earlier ones in the node are passed over. Its two numbers carry
    // no meaning of their own here: the model decides which parameters and units they stand
    // beside.
    const CoreImpedanceSample& newest = node->getLastValue();
    value0->setIfChanged(newest.param0);
    value1->setIfChanged(newest.param1);
}

// A range that matches no row leaves the select where it was. fillOutputRangeSelect calls this
// too, with an empty path, which is ignored.
void HTMLTabImp::onChangeOutputRangeDevice(const std::string& /*path*/) {
    if (const std::optional<std::size_t> row = outputRanges.rowOf(outputRange->get())) {
        outputRangeSelect->setIfChanged(static_cast<int64_t>(*row));
    }
}

// The current range goes in along with the chosen row, so the answer can depend on both; without
// an answer nothing is written.
void HTMLTabImp::onChangeOutputRangeSelect(const std::string& /*path*/) {
    if (const std::optional<double> chosen = outputRanges.rangeToWrite(outputRangeSelect->get(), outputRange->get())) {
        outputRange->setIfChanged(*chosen);
    }
}

}  // namespace kelvor::detail
