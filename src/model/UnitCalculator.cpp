/*
 * Works out the physical unit of a signal from the present settings of the instrument.
 * `registerDeviceCallbacks` builds lists of tracked settings whose positions are the instance
 * numbers, and `onChangeSource` stores new values into them by path. `getSignalUnit` and
 * `getExplicitUnit` pass a selector to `calculateUnit`, which picks a rule; the rules follow
 * select values from list to list until they reach an entry of `inputUnits_` or a fixed unit. Most
 * rules multiply into the unit they are given and leave it alone once it is invalid. Chains that
 * can lead back to themselves, through scopes or arithmetic units, are cut at `kMaxDepth`.
 */
#include "model/UnitCalculator.hpp"

#include "base/Logging.hpp"
#include "client/QOAPIException.hpp"
#include "model/PathIndexMap.hpp"
#include "model/SignalProps.hpp"

#include <boost/algorithm/string/replace.hpp>
#include <boost/numeric/conversion/cast.hpp>
#include <boost/throw_exception.hpp>

#include <algorithm>

namespace kelvor {

namespace {

const std::string kSourceUnitPlaceholder = "${sourceUnit}";

// Select values index inputs and units; a negative one raises boost::numeric::negative_overflow.
uint64_t selectIndex(int64_t value) {
    return boost::numeric_cast<uint64_t>(value);
}

// The tail must bring its own leading '/': "dev1" and "/scopes/0/channel" give
// "/dev1/scopes/0/channel".
std::string devicePath(const std::string& serial, const std::string& tail) {
    return "/" + serial + tail;
}

std::string indexed(const std::string& head, uint64_t index, const std::string& tail) {
    return head + std::to_string(index) + tail;
}

// One pass: a source unit whose text holds the placeholder must not be expanded again.
bool insertSourceUnit(std::string& text, const std::string& sourceUnit) {
    // With the source unit "V", "${sourceUnit}/Hz^0.5" becomes "V/Hz^0.5": the placeholder is
    // found at 0, "V" is appended, `copied` moves to 13, and the rest is appended after the loop.
    std::string result;
    std::size_t copied = 0;
    for (auto found = text.find(kSourceUnitPlaceholder); found != std::string::npos;
         found = text.find(kSourceUnitPlaceholder, copied)) {
        result.append(text, copied, found - copied);
        result += sourceUnit;
        copied = found + kSourceUnitPlaceholder.size();
    }
    // Zero means that nothing was found, since a hit moves `copied` at least past the
    // placeholder's 13 characters. The text is then left untouched, and the caller uses the source
    // unit alone.
    if (copied == 0) {
        return false;
    }
    result.append(text, copied);
    text = std::move(result);
    return true;
}

template <typename T>
bool inRange(const TrackedSources<T>& list, uint64_t index) {
    return index < list.size();
}

}  // namespace

UnitCalculator::UnitCalculator(SignalProps& signalProps, UnitCalculatorLinks links)
    : signalProps_(signalProps), links_(std::move(links)) {}

// The list owns the source, while `byPath_` keeps a plain pointer to it. The source sits behind a
// shared pointer so that its address holds when the list grows; it must not be taken out of its
// list while `byPath_` still refers to it. A source with an empty path keeps its initial value, as
// `onChangeSource` has no entry to reach it by.
template <typename T>
void UnitCalculator::track(TrackedSources<T>& list, std::string path, T initial) {
    auto source = std::make_shared<TrackedSource<T>>(TrackedSource<T>{std::move(path), std::move(initial)});
    if (!source->path.empty()) {
        byPath_.emplace(source->path, source.get());
    }
    list.push_back(std::move(source));
}

// Each call appends to the lists, so index j stands for instance j only if this runs once for a
// calculator. Selects start at 0 and so point to the first input until `onChangeSource` brings the
// real value.
void UnitCalculator::registerDeviceCallbacks(const UnitDeviceModel& device) {
    family_ = device.family;
    deviceType_ = device.deviceType;
    pidCount_ = device.pids;
    const std::string& serial = device.serial;

    // A demodulator with a fixed input is listed too, without a path, so that the indices of those
    // after it still match their demodulator numbers.
    for (std::size_t j = 0; j < device.demodFixedInputs.size(); ++j) {
        if (const auto& fixed = device.demodFixedInputs[j]) {
            track<int64_t>(demodAdcSelects_, "", *fixed);
        } else {
            track<int64_t>(demodAdcSelects_, devicePath(serial, indexed("/demods/", j, "/adcselect")), 0);
        }
    }
    // A KX2 has one scope channel under another node name, so its list has one entry instead of
    // two, and `calculateScopeUnit` finds nothing for channel 1.
    if (family_ == DeviceFamily::kx2) {
        track<int64_t>(scopeInputSelects_, devicePath(serial, "/scopes/0/channel"), 0);
    } else {
        track<int64_t>(scopeInputSelects_, devicePath(serial, "/scopes/0/channels/0/inputselect"), 0);
        track<int64_t>(scopeInputSelects_, devicePath(serial, "/scopes/0/channels/1/inputselect"), 0);
    }
    // A single entry: `calculateScopeTriggerUnit` knows only index 0.
    track<int64_t>(scopeTriggerChannels_, devicePath(serial, "/scopes/0/trigchannel"), 0);
    for (uint32_t j = 0; j < device.pwainputs; ++j) {
        track<int64_t>(inputPwaInputSelects_, devicePath(serial, indexed("/inputpwas/", j, "/inputselect")),
                       0);
    }
    for (uint32_t j = 0; j < device.boxcars; ++j) {
        track<int64_t>(boxcarInputSelects_, devicePath(serial, indexed("/boxcars/", j, "/inputselect")), 0);
    }
    for (uint32_t j = 0; j < device.pwaoutputs; ++j) {
        track<int64_t>(outputPwaInputSelects_, devicePath(serial, indexed("/outputpwas/", j, "/inputselect")),
                       0);
    }
    // The three PID lists grow together. `calculatePidInputUnit` checks the index against
    // `pidInputs_` alone before it reads `pidInputChannels_`, so they must keep the same length.
    for (uint32_t j = 0; j < device.pids; ++j) {
        track<int64_t>(pidInputs_, devicePath(serial, indexed("/pids/", j, "/input")), 0);
        track<int64_t>(pidInputChannels_, devicePath(serial, indexed("/pids/", j, "/inputchannel")), 0);
        track<int64_t>(pidOutputs_, devicePath(serial, indexed("/pids/", j, "/output")), 0);
    }
    registerArithmeticUnits(AUKind::cartesian, serial, device.aucarts);
    registerArithmeticUnits(AUKind::polar, serial, device.aupolars);
    for (uint32_t j = 0; j < device.auxouts; ++j) {
        track<int64_t>(auxOutDemodSelects_, devicePath(serial, indexed("/auxouts/", j, "/demodselect")), 0);
        track<int64_t>(auxOutOutputSelects_, devicePath(serial, indexed("/auxouts/", j, "/outputselect")), 0);
    }
    for (uint32_t j = 0; j < device.imps; ++j) {
        track<int64_t>(impModels_, devicePath(serial, indexed("/imps/", j, "/model")), 0);
    }
    registerInputUnits(device);
    // Set last: until then `getSignalUnit` uses the unit text as it stands, and `getExplicitUnit`
    // and `pidGainUnitHtml` give an empty result.
    registered_ = true;
}

// Fills the lists of one kind, where [k][j] is operand k of unit j. All lists of a kind get
// `count` entries, on which `calculateArithmeticUnit` relies: it checks only the modes and
// demodulator selects before it reads the others.
void UnitCalculator::registerArithmeticUnits(AUKind kind, const std::string& serial, uint32_t count) {
    ArithmeticSources& sources = kind == AUKind::cartesian ? auCart_ : auPolar_;
    const std::string folder = kind == AUKind::cartesian ? "aucarts/" : "aupolars/";
    for (uint32_t j = 0; j < count; ++j) {
        const std::string device = devicePath(serial, "/" + folder + std::to_string(j));
        track<int64_t>(sources.modes, device + "/mode", 0);
        for (int k = 0; k < 2; ++k) {
            const std::string op = device + "/ops/" + std::to_string(k);
            track<int64_t>(sources.demodSelects[k], op + "/demodselect", 0);
            track<int64_t>(sources.values[k], op + "/value", 0);
            track<int64_t>(sources.coeffs[k], op + "/coeff", 0);
            // The scaling unit lives under "/local" without the serial and numbers the operand in
            // its last word: operand 1 of Cartesian unit 0 is "/local/aucarts/0/scalingunit1".
            track<std::string>(sources.scalingUnits[k],
                               "/local/" + folder + std::to_string(j) + "/scalingunit" + std::to_string(k),
                               "");
            track<double>(sources.scales[k], op + "/scale", 0.0);
        }
    }
}

// The order of these blocks is the numbering that select values use, so moving one changes the
// meaning of the selects. With 2 signal inputs, 2 current inputs, 2 triggers and 4 auxiliary
// outputs, the inputs 0-1 are "V", 2-3 "A", 4-5 the triggers and 6-9 the auxiliary outputs; the
// auxiliary inputs start at 10.
void UnitCalculator::registerInputUnits(const UnitDeviceModel& device) {
    for (uint32_t j = 0; j < device.sigins; ++j) {
        track<std::string>(inputUnits_, indexed("/local/sigins/", j, "/scaling/unit"), "V");
    }
    for (uint32_t j = 0; j < device.currins; ++j) {
        track<std::string>(inputUnits_, indexed("/local/currins/", j, "/scaling/unit"), "A");
    }
    // Two entries or none: more than two triggers still add just two, and with fewer than two all
    // later inputs move down by two places.
    if (device.triggers > 1) {
        for (uint32_t j = 0; j < 2; ++j) {
            track<std::string>(inputUnits_, indexed("/local/trigger/", j, "/scaling/unit"), "");
        }
    }
    for (uint32_t j = 0; j < device.auxouts; ++j) {
        track<std::string>(inputUnits_, indexed("/local/auxout/", j, "/scaling/unit"), "V");
    }
    for (std::size_t j = 0; j < device.auxinChannels.size(); ++j) {
        for (uint32_t channel = 0; channel < device.auxinChannels[j]; ++channel) {
            // Taken before the entry is added, so the size is the index the entry is about to get.
            // `calculateArithmeticUnit` uses it to find an auxiliary input whatever number of
            // inputs comes before it.
            auxInChannelInputs_.push_back(inputUnits_.size());
            track<std::string>(inputUnits_,
                               indexed(indexed("/local/auxin/", j, "/"), channel, "/scaling/unit"), "V");
        }
    }
    for (const uint64_t demod : device.extrefDemods) {
        // A demodulator number beyond the registered ones adds no entry, so the entries after it
        // move up one place.
        if (demod < device.demodFixedInputs.size()) {
            track<std::string>(inputUnits_, indexed("/local/demods/", demod, "/scaling/unit"), "rad");
        }
    }
}

// Pairs each path that `onChangeSource` can store to with its present value. Sources without a
// path, such as the fixed demodulator inputs, do not appear.
std::vector<std::pair<std::string, SourceValue>> UnitCalculator::trackedPaths() const {
    std::vector<std::pair<std::string, SourceValue>> paths;
    for (const auto& [path, source] : byPath_) {
        paths.emplace_back(path, std::visit([](const auto* s) { return SourceValue(s->value); }, source));
    }
    return paths;
}

// Stores a new value in the sources tracked under the path and tells whether one took it. It does
// not compare with the old value, so storing the same value again still reports a change.
bool UnitCalculator::onChangeSource(const std::string& path, const SourceValue& value) {
    // The placeholder of `calculateUnit` starts with '$', so refusing the sign keeps a stored unit
    // from being read as one.
    if (const auto* text = std::get_if<std::string>(&value); text && text->find('$') != std::string::npos) {
        QO_LOG(logging::warning) << "Refused unit '" << *text << "' for " << path
                                 << ": units cannot hold '$'.";
        return false;
    }
    bool stored = false;
    const auto [first, last] = byPath_.equal_range(path);
    for (auto entry = first; entry != last; ++entry) {
        std::visit(
            [&](auto* source) {
                using Value = decltype(source->value);
                // The types must match exactly, as nothing is converted: an integer sent to a
                // scale, which is tracked as a double, is not stored.
                if (const auto* typed = std::get_if<Value>(&value)) {
                    source->value = *typed;
                    stored = true;
                }
            },
            entry->second);
    }
    // Called once and after the loop, so that a listener that calculates units again sees the new
    // value in all sources of the path.
    if (stored && links_.pulseUnitChange) {
        links_.pulseUnitChange();
    }
    return stored;
}

// Finds the unit for a selector and returns false only for a selector it does not know, the empty
// one included. A rule that finds no unit, for example because its index is out of range, still
// returns true with an empty unit. RAW multiplies the text into `out`, LITERAL sets it as a
// literal, and EMPTY leaves `out` as it is.
bool UnitCalculator::calculateUnit(const std::string& unitText, const std::string& selector, uint64_t index,
                                   DynamicUnit& out) {
    using Rule = std::function<void(UnitCalculator&, uint64_t, DynamicUnit&)>;
    // Built once, on the first call. The arithmetic rules need lambdas because they take a depth
    // as well, which starts at 0 here.
    static const std::map<std::string, Rule> kRules = {
        {"BASE", &UnitCalculator::calculateBaseUnit},
        {"DEMOD", &UnitCalculator::calculateDemodUnit},
        {"AUXOUT", &UnitCalculator::calculateAuxOutUnit},
        {"AUXOUTSCALE", &UnitCalculator::calculateAuxOutScaleUnit},
        {"SCOPE", &UnitCalculator::calculateScopeUnit},
        {"SCOPETRIGGER", &UnitCalculator::calculateScopeTriggerUnit},
        {"INPUTPWA", &UnitCalculator::calculateInputPWAUnit},
        {"OUTPUTPWA", &UnitCalculator::calculateOutputPWAUnit},
        {"AUCART",
         [](UnitCalculator& c, uint64_t i, DynamicUnit& u) { c.calculateAUCartesianUnit(i, u, 0); }},
        {"AUPOLAR", [](UnitCalculator& c, uint64_t i, DynamicUnit& u) { c.calculateAUPolarUnit(i, u, 0); }},
        {"BOXCAR", &UnitCalculator::calculateBoxcarUnit},
        {"PIDOUTPUT", &UnitCalculator::calculatePidOutputUnit},
        {"PIDINPUT", &UnitCalculator::calculatePidInputUnit},
        {"PIDDUTGAIN", &UnitCalculator::calculatePidDutGainUnit},
        {"PIDP", &UnitCalculator::calculatePidPUnit},
        {"PIDI", &UnitCalculator::calculatePidIUnit},
        {"PIDD", &UnitCalculator::calculatePidDUnit},
        {"PIDLIMITTC", &UnitCalculator::calculatePidLimitTcUnit},
        {"IMP_M1", &UnitCalculator::calculateImpM1Unit},
        {"IMP_M2", &UnitCalculator::calculateImpM2Unit},
    };
    if (const auto rule = kRules.find(selector); rule != kRules.end()) {
        // The rule works on a fresh unit, and the result then replaces `out` instead of
        // multiplying into it. Some rules need this empty start, such as `calculatePidInputUnit`.
        DynamicUnit source;
        rule->second(*this, index, source);
        std::string text = unitText;
        // Without a placeholder the text is ignored: "V" with the selector DEMOD gives the unit of
        // the demodulator's input, even if that is "A".
        if (!insertSourceUnit(text, source.toString())) {
            out = source;
        } else {
            // An invalid source stays invalid instead of becoming a unit named "#Invalid!".
            out = DynamicUnit(text);
            if (!source.isValid()) {
                out.invalidate();
            }
        }
        return true;
    }
    if (selector == "RAW") {
        out.multiply(unitText);
        return true;
    }
    if (selector == "LITERAL") {
        out.setLiteral(unitText);
        return true;
    }
    return selector == "EMPTY";
}

// Calculates with an empty text, so that the result is the rule's unit alone. Before registration
// it returns an empty unit and logs nothing.
DynamicUnit UnitCalculator::getExplicitUnit(const std::string& selector, uint64_t index) {
    DynamicUnit unit;
    if (registered_ && !calculateUnit("", selector, index, unit)) {
        QO_LOG(logging::warning) << "Unknown explicit unit calculator " << selector;
    }
    return unit;
}

DynamicUnit UnitCalculator::getSignalUnit(const PathSignalPair& pair) {
    const std::string selector = signalProps_.getProperty(pair, "unitCalcSelector");
    // Converted before the check for registration, so a negative "featureIndex" raises in either
    // case.
    const uint64_t featureIndex = selectIndex(signalProps_.getPropertyInt(pair, "featureIndex"));
    const bool power = signalProps_.getPropertyBool(pair, "power");
    const std::string unitText = htmlToPlainText(signalProps_.getLimit(pair).unit);
    DynamicUnit unit;
    if (!registered_) {
        unit.multiply(unitText);
    } else if (!calculateUnit(unitText, selector, featureIndex, unit)) {
        QO_LOG(logging::warning) << "Unknown unit calculator " << selector << " for " << pair.toString();
    }
    // Comes after the calculation because `calculateUnit` may assign a whole new unit to `unit`.
    unit.setPower(power);
    return unit;
}

// Whether the unit may change with a tracked value, and so has to be worked out again after a
// change. An unknown selector counts as one that follows, since only the four fixed cases are
// ruled out.
bool UnitCalculator::followsSettings(const std::string& selector) {
    return !selector.empty() && selector != "RAW" && selector != "LITERAL" && selector != "EMPTY";
}

// The end of the select chains: the index is a place in `inputUnits_`, in the order of
// `registerInputUnits`. An index past the end logs a warning and leaves the unit unchanged.
void UnitCalculator::calculateBaseUnit(uint64_t input, DynamicUnit& unit) {
    if (!unit.isValid()) {
        return;
    }
    if (input < inputUnits_.size()) {
        unit.multiply(inputUnits_[input]->value);
    } else {
        QO_LOG(logging::warning) << "No unit available for input index " << input
                                 << " in 'calculateBaseUnit'.";
    }
}

// One step of a chain: reads the select at `index` and passes its value as the index of the next
// rule. If the select of demodulator 2 holds 1, `calculateDemodUnit(2)` ends in
// `calculateBaseUnit(1)`. A negative select value raises to the caller, while an index past the
// list only logs.
void UnitCalculator::followSelect(const TrackedSources<int64_t>& selects, uint64_t index, DynamicUnit& unit,
                                  SelectRule next, const std::string& outOfRange) {
    if (!unit.isValid()) {
        return;
    }
    if (index < selects.size()) {
        (this->*next)(selectIndex(selects[index]->value), unit);
    } else {
        QO_LOG(logging::warning) << outOfRange;
    }
}

void UnitCalculator::calculateDemodUnit(uint64_t demod, DynamicUnit& unit) {
    followSelect(
        demodAdcSelects_, demod, unit, &UnitCalculator::calculateBaseUnit,
        "Demodulator index " + std::to_string(demod) + " in 'calculateDemodUnit' exceeds registered demods.");
}

void UnitCalculator::calculateBoxcarUnit(uint64_t boxcar, DynamicUnit& unit) {
    followSelect(boxcarInputSelects_, boxcar, unit, &UnitCalculator::calculateBaseUnit,
                 "Boxcar index in 'calculateBoxcarUnit' exceeds registered boxcars.");
}

void UnitCalculator::calculateInputPWAUnit(uint64_t pwa, DynamicUnit& unit) {
    followSelect(inputPwaInputSelects_, pwa, unit, &UnitCalculator::calculateBaseUnit,
                 "Input PWA index in 'calculateInputPWAUnit' exceeds registered input PWAs.");
}

void UnitCalculator::calculateOutputPWAUnit(uint64_t pwa, DynamicUnit& unit) {
    // An output PWA selects a boxcar, which selects an input.
    followSelect(outputPwaInputSelects_, pwa, unit, &UnitCalculator::calculateBoxcarUnit,
                 "Output PWA index in 'calculateOutputPWAUnit' exceeds registered output PWAs.");
}

void UnitCalculator::calculateScopeUnit(uint64_t channel, DynamicUnit& unit) {
    if (!unit.isValid()) {
        return;
    }
    if (inRange(scopeInputSelects_, channel)) {
        calculateScopeSelectUnit(selectIndex(scopeInputSelects_[channel]->value), unit,
                                 " for scope input path ");
    } else {
        QO_LOG(logging::warning) << "Scope channel " << channel
                                 << " in 'calculateScopeUnit' exceeds registered scope channels.";
    }
}

void UnitCalculator::calculateScopeTriggerUnit(uint64_t channel, DynamicUnit& unit) {
    if (!unit.isValid()) {
        return;
    }
    if (inRange(scopeTriggerChannels_, channel)) {
        // The trigger channel is taken as it is, without the check for negative values.
        calculateScopeSelectUnit(static_cast<uint64_t>(scopeTriggerChannels_[channel]->value), unit,
                                 " for scope trigger path ");
    } else {
        QO_LOG(logging::warning) << "Scope channel " << channel
                                 << " in 'calculateScopeTriggerUnit' exceeds registered scope channels.";
    }
}

// Finds the signal that the page's scope map lists under `select` and calculates its unit by that
// signal's own selector, which may be another scope. Unlike `getSignalUnit`, it does not apply the
// signal's "power" property.
void UnitCalculator::calculateScopeSelectUnit(uint64_t select, DynamicUnit& unit, const char* pathText) {
    if (!links_.scopeSignalMap || scopeDepth_ >= kMaxDepth) {
        return;  // a scope signal that selects a scope again ends here
    }
    const auto& entries = links_.scopeSignalMap().indexMap();
    // A source that the page's scope signals do not list (a KX2 lists none) has no unit to give.
    if (std::none_of(entries.begin(), entries.end(), [select](const auto& entry) { return entry.second == select; })) {
        return;
    }
    const PathSignalPair pair(links_.scopeSignalMap().pathForIndex(select));
    const std::string selector = signalProps_.getProperty(pair, "unitCalcSelector");
    const uint64_t featureIndex = selectIndex(signalProps_.getPropertyInt(pair, "featureIndex"));
    const std::string unitText = htmlToPlainText(signalProps_.getLimit(pair).unit);
    // The depth is a member because the rules between two visits here do not pass one on. The
    // destructor takes it back also when a rule raises, for example on a negative select;
    // otherwise later calculations would start too deep and end with no unit.
    struct DepthGuard {
        int& depth;
        explicit DepthGuard(int& d) : depth(++d) {}
        ~DepthGuard() { --depth; }
    } guard(scopeDepth_);
    if (!calculateUnit(unitText, selector, featureIndex, unit)) {
        QO_LOG(logging::warning) << "Unknown unit calculator " << selector << pathText << pair.toString();
    }
}

bool UnitCalculator::isJxrOrRq() const {
    return family_ == DeviceFamily::jxr || family_ == DeviceFamily::rq;
}

// Two settings work together: the output select gives the kind of signal, and the demodulator
// select gives the instance of that kind, which need not be a demodulator. On a JXR or RQ, output
// 6 with demodulator select 1 gives the unit of boxcar 1. Outputs without a case leave the unit
// unchanged.
void UnitCalculator::calculateAuxOutUnit(uint64_t auxout, DynamicUnit& unit) {
    if (!unit.isValid()) {
        return;
    }
    if (!inRange(auxOutDemodSelects_, auxout) || !inRange(auxOutOutputSelects_, auxout)) {
        QO_LOG(logging::warning) << "Auxout index " << auxout
                                 << " in 'calculateAuxOutUnit' exceeds registered auxouts.";
        return;
    }
    // Converted for all outputs, so a negative value raises even where the output does not use it.
    const uint64_t demod = selectIndex(auxOutDemodSelects_[auxout]->value);
    // Kept signed because -1 is a valid output, with the unit "V"; `selectIndex` would raise on
    // it.
    const int64_t output = auxOutOutputSelects_[auxout]->value;
    if (isJxrOrRq()) {
        switch (output) {
            case -1:
                unit.multiply("V");
                break;
            case 0:
            case 1:
            case 2:
                calculateDemodUnit(demod, unit);
                break;
            case 3:
                unit.multiply("deg");
                break;
            case 5:
            case 9:
                calculatePidOutputUnit(demod, unit);
                break;
            case 6:
                calculateBoxcarUnit(demod, unit);
                break;
            case 7:
                calculateAUCartesianUnit(demod, unit, 0);
                break;
            case 8:
                calculateAUPolarUnit(demod, unit, 0);
                break;
            default:
                break;
        }
    } else if (family_ == DeviceFamily::kx2) {
        switch (output) {
            case -1:
                unit.multiply("V");
                break;
            case 0:
            case 1:
            case 2:
                calculateDemodUnit(demod, unit);
                break;
            case 3:
                unit.multiply("deg");
                break;
            case 4:
            case 5:
                unit.multiply("Hz");
                break;
            default:
                break;
        }
    } else {
        // An unknown family raises here, while the PID rules log an error and leave the unit as it
        // is.
        BOOST_THROW_EXCEPTION(
            QOAPIException("Auxout unit decoding not implemented for device type " + deviceType_));
    }
}

// Volts per unit of the signal put out: an output in "Hz" gives V/Hz.
void UnitCalculator::calculateAuxOutScaleUnit(uint64_t auxout, DynamicUnit& unit) {
    if (!unit.isValid()) {
        return;
    }
    // Calculated apart, since `calculateAuxOutUnit` multiplies into its argument and the output's
    // unit has to divide.
    DynamicUnit output;
    calculateAuxOutUnit(auxout, output);
    unit.multiply("V");
    unit /= output;
}

// Expects an empty unit: the step to the demodulator at the end is taken only while the unit has
// no text, so a unit passed in with content would skip it. The callers here pass a fresh one.
void UnitCalculator::calculatePidInputUnit(uint64_t pid, DynamicUnit& unit) {
    if (!unit.isValid()) {
        return;
    }
    if (!inRange(pidInputs_, pid)) {
        QO_LOG(logging::warning) << "PID index in 'calculatePidInputUnit' exceeds registered PIDs.";
        return;
    }
    const uint64_t input = selectIndex(pidInputs_[pid]->value);
    // What the channel counts depends on the input: a demodulator, or for the JXR and RQ inputs 6
    // and 7 an arithmetic unit.
    const uint64_t channel = selectIndex(pidInputChannels_[pid]->value);
    const auto tooHigh = [] {
        QO_LOG(logging::warning) << "PID input index in 'calculatePidInputUnit' exceeds registered inputs.";
    };
    if (isJxrOrRq()) {
        if (input > 7) {
            return tooHigh();
        }
        switch (input) {
            case 3:
                unit.multiply("rad");
                break;
            case 4:
            case 5:
                unit.multiply("V");
                break;
            case 6:
                // Returns at once, so that an arithmetic unit without a unit of its own does not
                // take that of a demodulator with the same number.
                return calculateAUCartesianUnit(channel, unit, 0);
            case 7:
                return calculateAUPolarUnit(channel, unit, 0);
            default:
                break;
        }
    } else if (family_ == DeviceFamily::kx2) {
        if (input > 10) {
            return tooHigh();
        }
        switch (input) {
            case 3:
                unit.multiply("deg");
                break;
            case 4:
            case 5:
            case 7:
                unit.multiply("V");
                break;
            case 6:
                // Returns instead of breaking, so this input stays without a unit rather than
                // taking the demodulator's.
                return;
            case 10:
                unit.multiply("Hz");
                break;
            // Inputs 0, 1, 2, 8 and 9 come here and get the demodulator's unit below.
            default:
                break;
        }
    } else {
        QO_LOG(logging::error) << "PID input decoding not implemented for device type " << deviceType_;
        return;
    }
    // Demodulator inputs (and any input without a unit of its own) take the demodulator's unit.
    if (unit.toHtml().empty()) {
        calculateDemodUnit(channel, unit);
    }
}

void UnitCalculator::calculatePidOutputUnit(uint64_t pid, DynamicUnit& unit) {
    if (!unit.isValid()) {
        return;
    }
    if (!inRange(pidOutputs_, pid)) {
        QO_LOG(logging::warning) << "PID index in 'calculatePidOutputUnit' exceeds registered PIDs.";
        return;
    }
    if (!isJxrOrRq() && family_ != DeviceFamily::kx2) {
        QO_LOG(logging::error) << "PID output decoding not implemented for device type " << deviceType_;
        return;
    }
    // The keys have a gap: 8, 9 and 10 are not found and end in the warning, like numbers past 11.
    static const std::map<uint64_t, std::string> kJxrRqOutputs = {
        {0, "V"}, {1, "V"}, {2, "Hz"}, {3, "rad"}, {4, "V"}, {5, "V"}, {6, "V"}, {7, "V"}, {11, "V"}};
    static const std::map<uint64_t, std::string> kKx2Outputs = {
        {0, "V"}, {1, "V"}, {2, "Hz"}, {3, "V"}, {4, "lsb"}};
    const auto& outputs = isJxrOrRq() ? kJxrRqOutputs : kKx2Outputs;
    const auto output = outputs.find(selectIndex(pidOutputs_[pid]->value));
    if (output == outputs.end()) {
        QO_LOG(logging::warning)
            << "PID output index in 'calculatePidOutputUnit' exceeds registered outputs.";
        return;
    }
    unit.multiply(output->second);
}

// Fills both units of a PID and its time constant setting for the gain rules. `unit` is only
// tested for validity, not changed. False means that the gain must be left as it is; a PID number
// past the registered ones gives this without a warning.
bool UnitCalculator::calculatePidInOutUnits(uint64_t pid, const DynamicUnit& unit, PidGainUnits& gains) {
    if (!unit.isValid() || pid >= pidCount_) {
        return false;
    }
    calculatePidInputUnit(pid, gains.in);
    calculatePidOutputUnit(pid, gains.out);
    // Without the link, the PID counts as one that uses gains, not time constants.
    gains.timeConstant = links_.pidUsesTimeConstant && links_.pidUsesTimeConstant(pid);
    return true;
}

std::string UnitCalculator::pidGainUnitHtml(uint64_t pid, GainTime time) {
    PidGainUnits gains;
    if (!registered_ || !calculatePidInOutUnits(pid, DynamicUnit(), gains)) {
        return {};
    }
    if (gains.timeConstant && time != GainTime::none) {
        return "s";
    }
    return gainUnitHtml(gains.out, gains.in, time);
}

// Output over input, whether or not the PID uses time constants: an output in "V" and an input in
// "rad" give V/rad.
void UnitCalculator::calculatePidPUnit(uint64_t pid, DynamicUnit& unit) {
    if (PidGainUnits gains; calculatePidInOutUnits(pid, unit, gains)) {
        unit *= gains.out;
        unit /= gains.in;
    }
}

// As a gain, the P unit per second, such as V/rad/s; as a time constant plain "s", whatever the
// input and output are.
void UnitCalculator::calculatePidIUnit(uint64_t pid, DynamicUnit& unit) {
    if (PidGainUnits gains; calculatePidInOutUnits(pid, unit, gains)) {
        if (gains.timeConstant) {
            unit.multiply("s");
        } else {
            unit *= gains.out;
            unit /= gains.in;
            unit.divide("s");
        }
    }
}

void UnitCalculator::calculatePidDUnit(uint64_t pid, DynamicUnit& unit) {
    if (PidGainUnits gains; calculatePidInOutUnits(pid, unit, gains)) {
        if (gains.timeConstant) {
            unit.multiply("s");
        } else {
            unit *= gains.out;
            unit /= gains.in;
            unit.multiply("s");
        }
    }
}

// Needs only the time constant setting, but takes it through the shared step and so keeps its
// checks of validity and PID number.
void UnitCalculator::calculatePidLimitTcUnit(uint64_t pid, DynamicUnit& unit) {
    if (PidGainUnits gains; calculatePidInOutUnits(pid, unit, gains)) {
        unit.multiply(gains.timeConstant ? "s" : "Hz");
    }
}

// Input over output, the inverse of the P unit: rad/V where P has V/rad. The input's unit goes
// straight into `unit`, which must therefore come in empty.
void UnitCalculator::calculatePidDutGainUnit(uint64_t pid, DynamicUnit& unit) {
    if (!unit.isValid()) {
        return;
    }
    calculatePidInputUnit(pid, unit);
    DynamicUnit output;
    calculatePidOutputUnit(pid, output);
    unit /= output;
}

void UnitCalculator::calculateImpM1Unit(uint64_t imp, DynamicUnit& unit) {
    calculateImpUnit(imp, unit, 1);
}

void UnitCalculator::calculateImpM2Unit(uint64_t imp, DynamicUnit& unit) {
    calculateImpUnit(imp, unit, 2);
}

// Impedance parameters do not look at the valid flag: their units never depend on other signals.
void UnitCalculator::calculateImpUnit(uint64_t imp, DynamicUnit& unit, int parameter) {
    if (!inRange(impModels_, imp)) {
        QO_LOG(logging::warning) << "Impedance index exceeds available impedance instances.";
        return;
    }
    // Per model: the unit of parameter 1 (empty: a ratio, unchanged) and of parameter 2.
    static const std::pair<const char*, const char*> kModels[] = {
        {"Ohm", "F"}, {"Ohm", "F"}, {"Ohm", "H"}, {"S", "S"}, {"", "F"}, {"", "F"}, {"", "H"}, {"", "H"}};
    // For model 4, parameter 1 has an empty text and leaves the unit unchanged, while parameter 2
    // gives "F". The table ends at model 7.
    const uint64_t model = selectIndex(impModels_[imp]->value);
    if (model >= std::size(kModels)) {
        QO_LOG(logging::error) << "Impedance model " << model << " is not supported by unit calculator.";
        return;
    }
    const std::string text = parameter == 1 ? kModels[model].first : kModels[model].second;
    if (!text.empty()) {
        unit.multiply(text);
    }
}

void UnitCalculator::calculateAUCartesianUnit(uint64_t au, DynamicUnit& unit, int depth) {
    calculateArithmeticUnit(AUKind::cartesian, au, unit, depth);
}

void UnitCalculator::calculateAUPolarUnit(uint64_t au, DynamicUnit& unit, int depth) {
    calculateArithmeticUnit(AUKind::polar, au, unit, depth);
}

// The unit of one operand's signal; false when the signal is not one the unit knows.
bool UnitCalculator::calculateArithmeticOperand(AUKind kind, uint64_t au, int operand, int depth,
                                                DynamicUnit& unit) {
    // The caller has checked `au` against the lists, so it is used here without a check.
    const ArithmeticSources& sources = kind == AUKind::cartesian ? auCart_ : auPolar_;
    const int64_t value = sources.values[operand][au]->value;
    // A lambda, so that the select is converted only by the signals that use it: a negative one
    // does not raise for the polar signals 1, 6 and 7.
    const auto demod = [&] { return selectIndex(sources.demodSelects[operand][au]->value); };
    // Value 5 is a boxcar; any other value is taken as a demodulator, so this kind never reports
    // an unknown signal.
    if (kind == AUKind::cartesian) {
        if (value == 5) {
            calculateBoxcarUnit(demod(), unit);
        } else {
            calculateDemodUnit(demod(), unit);
        }
        return true;
    }
    switch (value) {
        case 0:
            calculateDemodUnit(demod(), unit);
            return true;
        case 1:
            unit.multiply("rad");
            return true;
        case 6:
        case 7: {
            // Signals 6 and 7 combine Cartesian units 0 and 1, whatever the demodulator select
            // says. The step to the other kind also counts in the depth, since it starts a
            // calculation of its own.
            DynamicUnit sum;
            calculateAUCartesianUnit(0, sum, depth + 1);
            DynamicUnit second;
            calculateAUCartesianUnit(1, second, depth + 1);
            sum += second;
            if (value == 6) {
                unit *= sum;
            } else if (sum.isValid()) {
                unit.multiply("rad");
            } else {
                unit.invalidate();
            }
            return true;
        }
        default:
            QO_LOG(logging::error) << "calculateAUPolarUnit No operation defined for signal " << value;
            return false;
    }
}

// Builds the unit in four steps: the signal of each operand, times the unit of its coefficient,
// times its scaling unit, then both joined by the mode. `unit` is touched only in the last step,
// so each early return leaves it as it was.
void UnitCalculator::calculateArithmeticUnit(AUKind kind, uint64_t au, DynamicUnit& unit, int depth) {
    const ArithmeticSources& sources = kind == AUKind::cartesian ? auCart_ : auPolar_;
    // A coefficient can name the unit's own output, as 3 does for unit 0, so the depth limit is
    // what ends the calculation. Both operands may branch at each level, so the work can at least
    // double with each step added to `kMaxDepth`.
    if (!unit.isValid() || depth >= kMaxDepth || !inRange(sources.modes, au) ||
        !inRange(sources.demodSelects[0], au) || !inRange(sources.demodSelects[1], au)) {
        return;
    }
    DynamicUnit operands[2];
    for (int k = 0; k < 2; ++k) {
        if (!calculateArithmeticOperand(kind, au, k, depth, operands[k])) {
            return;
        }
    }
    for (int k = 0; k < 2; ++k) {
        const int64_t coeff = sources.coeffs[k][au]->value;
        // Coefficients 1 and 2 are the first two auxiliary input channels. In the example at
        // `registerInputUnits`, coefficient 2 reads entry 1 of `auxInChannelInputs_`, which is 11
        // if there are two channels, and so the unit of input 11.
        if (coeff == 1 || coeff == 2) {
            // Aux-input channels the instrument lacks leave the operand as it is.
            if (static_cast<std::size_t>(coeff - 1) < auxInChannelInputs_.size()) {
                calculateBaseUnit(auxInChannelInputs_[coeff - 1], operands[k]);
            }
        } else if (coeff >= 3 && coeff <= 6) {
            // Coefficients 3 to 6 are the outputs of units 0 to 3 of the same kind. A number the
            // instrument lacks fails the range check at the top and leaves the operand as it is.
            calculateArithmeticUnit(kind, static_cast<uint64_t>(coeff - 3), operands[k], depth + 1);
        } else if (coeff != 0) {
            QO_LOG(logging::warning) << "AU coeff index in '"
                                     << (kind == AUKind::cartesian ? "calculateAUCartesianUnit"
                                                                   : "calculateAUPolarUnit")
                                     << "' exceeds registered outputs.";
            return;
        }
    }
    for (int k = 0; k < 2; ++k) {
        operands[k].multiply(sources.scalingUnits[k][au]->value);
    }
    const int64_t mode = sources.modes[au]->value;
    switch (mode) {
        case 0: {
            // A NaN scale counts as used.
            const bool first = sources.scales[0][au]->value != 0.0;
            const bool second = sources.scales[1][au]->value != 0.0;
            if (first && second) {
                DynamicUnit sum = operands[0];
                sum += operands[1];
                unit *= sum;
            } else if (first) {
                unit *= operands[0];
            } else if (second) {
                unit *= operands[1];
            }
            break;
        }
        // The quotient and the product use both operands whatever their scales are; only the sum
        // drops one.
        case 1:
            unit *= operands[0];
            unit /= operands[1];
            break;
        case 2:
            unit *= operands[0];
            unit *= operands[1];
            break;
        default:
            QO_LOG(logging::error) << "No operation defined for mode " << mode;
            break;
    }
}

// Turns the character references in unit texts into the plain form that the calculation works
// with: "V&#178;" becomes "V^2". References not in the table stay as they are.
std::string htmlToPlainText(std::string text) {
    static const std::pair<const char*, const char*> kEntities[] = {
        {"&#8201;", " "}, {"&#178;", "^2"}, {"&#179;", "^3"}, {"&#956;", "u"},
        {"&#60;", "<"},   {"&#62;", ">"},   {"&#38;", "&"},   {"&#8486;", "Ohm"}};
    // The entries run in table order over the whole text. "&#38;" comes after "&#60;", so
    // "&#38;#60;" ends as the text "&#60;" and is not turned into "<".
    for (const auto& [entity, plain] : kEntities) {
        boost::algorithm::replace_all(text, entity, plain);
    }
    return text;
}

}  // namespace kelvor
